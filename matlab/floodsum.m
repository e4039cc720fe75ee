%FLOODSUM  Summed vertex area of the gated patch around every vertex.
%   AREAS = FLOODSUM(VERTICES, TRIANGLES, NORMALS, AREAS, DOT_THRESH, MAX_DIST)
%
%   For every vertex s of a triangle mesh, FLOODSUM grows a patch outward
%   from s over mesh edges, one ring of neighbours at a time. A neighbour w
%   joins the patch when both of these hold, always compared with the seed
%   s itself and not with the vertex through which w was reached:
%     - its squared distance from s is not greater than MAX_DIST^2, and
%     - dot(NORMALS(:,w), NORMALS(:,s)) is greater than DOT_THRESH.
%   A vertex that fails either test also blocks whatever lies only behind
%   it. The seed always belongs to its own patch. AREAS(s) of the result is
%   the sum of the input AREAS over the patch of s, added in breadth-first
%   order, so every result is exactly reproducible.
%
%   Inputs (all real and full; double, or the classes named):
%     VERTICES    3 x N, one vertex position (x; y; z) per column; single
%                 too
%     TRIANGLES   3 x M, one triangle per column, corners as one-based
%                 vertex numbers (3 x 0 or [] for none); any integer class
%                 (int8 to uint64) too, read as it is
%     NORMALS     3 x N, one normal per vertex, used as given (normalise
%                 them yourself if you want DOT_THRESH to be a cosine);
%                 single too
%     AREAS       N values, one per vertex (row or column); single too
%     DOT_THRESH  scalar: neighbours need a normal dot product above it
%                 (e.g. cosd(30) admits normals within 30 degrees); single
%                 too
%     MAX_DIST    scalar: neighbours must lie within this distance of the
%                 seed (Inf for no limit); single too. Only its square is
%                 used, so -1.2 acts as 1.2; NaN, like Inf, admits every
%                 distance
%   Single values are used as the doubles they convert to exactly, so the
%   result has the bits of the same call on double() of every argument.
%
%   Output:
%     AREAS       1 x N double row, the patch sum of every vertex
%
%   While it works, FLOODSUM prints its progress ("0%", "12.5%", ...) once
%   every 1000 vertices, through the host's own printer, so that evalc and
%   the diary hold every line. The command window shows them as they come
%   at up to 10 updates a second (the first line at once, the others at
%   most every 0.1 s, and all by the end of the call). It uses as many
%   threads as maxNumCompThreads allows; the result does not depend on it.
%
%   Ctrl-C stops a call within a fraction of a second: its threads are
%   joined, its memory freed, no result is assigned, and the call ends with
%   the error floodsum:interrupted. The workspace is left as it was.
%
%   Errors (identifier: message), in the order the checks run:
%     floodsum:usage                called without exactly six inputs and
%                                   one output
%     floodsum:transposedVertices   VERTICES has 3 columns: pass it 3 x N
%                                   (a mesh of exactly 3 vertices is not
%                                   accepted either)
%     floodsum:transposedTriangles  TRIANGLES has 3 columns (likewise)
%     floodsum:normalCount          NORMALS has not one column per vertex
%     floodsum:transposedNormals    NORMALS has not 3 rows
%     floodsum:argumentClass        an argument is of a class floodsum does
%                                   not take: it must be real and full,
%                                   TRIANGLES double or integer, the rest
%                                   double or single
%     floodsum:vertexRows           VERTICES has not 3 rows
%     floodsum:triangleRows         TRIANGLES has columns but not 3 rows
%     floodsum:tooLarge             more than 2^31 - 1 vertices or triangles
%     floodsum:areaCount            AREAS has not one value per vertex
%     floodsum:emptyThreshold       DOT_THRESH or MAX_DIST is empty
%     floodsum:badCorner            "invalid vector<T> subscript": a corner
%                                   in TRIANGLES names no vertex; corner C
%                                   names vertex fix(double(C) - 1) + 1, so
%                                   2.7 names vertex 2 and 0.5 vertex 1, and
%                                   none unless that is in 1..N (so 0, -1,
%                                   N + 1, NaN and Inf name none)
%     floodsum:outOfMemory          the mesh does not fit in memory
%     floodsum:interrupted          Ctrl-C was pressed during the call
%     floodsum:internal             any other failure inside floodsum (a
%                                   fault of floodsum's own: please report it)
%
%   Example:
%     [x, y] = meshgrid(0:0.1:1);
%     vertices = [x(:)'; y(:)'; zeros(1, numel(x))];
%     triangles = delaunay(x(:), y(:))';
%     normals = repmat([0; 0; 1], 1, numel(x));
%     areas = ones(1, numel(x));
%     patch_areas = floodsum(vertices, triangles, normals, areas, cosd(20), 0.25);
%
%   See also BUILD_FLOODSUM.
%
%   floodsum 1.0.0, MIT License (see the file COPYING).

% floodsum is a compiled function: run build_floodsum once to make it. This
% file holds its help text, and stands in for it until it is built.
error('floodsum:notBuilt', ...
      'floodsum is not built yet: run build_floodsum in %s first.', fileparts(mfilename('fullpath')));
