%FLOODSUM_VERTEX_NORMALS_AND_AREAS  Unit normal and area of every vertex of a mesh.
%   [NORMALS, AREAS] = FLOODSUM_VERTEX_NORMALS_AND_AREAS(VERTICES, TRIANGLES)
%
%   The usual NORMALS and AREAS inputs of FLOODSUM. Each triangle (a, b, c)
%   has the face vector cross(b - a, c - a), whose length is twice its
%   area. A vertex's normal is the sum of the face vectors of its triangles
%   made unit length, so larger triangles weigh more; where that sum is
%   zero (an isolated vertex, faces that cancel) the normal stays zero. A
%   vertex's area is a third of the area of every triangle it is a corner
%   of, so the areas add up to the surface's. A triangle naming a vertex at
%   two corners counts twice there.
%
%   The sums are added in a fixed order, so the result has the same bits
%   whatever the threads: for each vertex, first the triangles naming it at
%   their first corner, then at their second, then at their third, each of
%   these in ascending triangle order, as accumarray adds them.
%
%   Inputs (real and full):
%     VERTICES    3 x N, one vertex position (x; y; z) per column, double
%                 or single (used as the doubles it converts to exactly)
%     TRIANGLES   3 x M, one triangle per column, corners as one-based
%                 vertex numbers (3 x 0 or [] for none); double or any
%                 integer class (int8 to uint64), read as it is
%
%   Outputs:
%     NORMALS     3 x N double, one unit normal (or zeros) per column
%     AREAS       1 x N double, one area per vertex
%
%   It uses as many threads as maxNumCompThreads allows, and Ctrl-C stops
%   it as it stops FLOODSUM (error floodsum:interrupted).
%
%   Errors: those of FLOODSUM for the same two arguments (identifiers
%   floodsum:usage, floodsum:transposedVertices,
%   floodsum:transposedTriangles, floodsum:argumentClass,
%   floodsum:vertexRows, floodsum:triangleRows, floodsum:tooLarge,
%   floodsum:outOfMemory, floodsum:interrupted, floodsum:internal), and
%     floodsum:badCorner  "invalid vector<T> subscript": a corner in
%                         TRIANGLES names no vertex (below 1, above N, NaN
%                         or Inf; fractions are truncated, so 2.7 names
%                         vertex 2)
%
%   Example:
%     [x, y] = meshgrid(0:0.1:1);
%     vertices = [x(:)'; y(:)'; (x(:)' - 0.5) .^ 2];
%     triangles = delaunay(x(:), y(:))';
%     [normals, areas] = floodsum_vertex_normals_and_areas(vertices, triangles);
%     patch_areas = floodsum(vertices, triangles, normals, areas, cosd(20), 0.25);
%
%   See also FLOODSUM, BUILD_FLOODSUM.

% floodsum_vertex_normals_and_areas is a compiled function: run
% build_floodsum once to make it. This file holds its help text, and stands
% in for it until it is built.
error('floodsum:notBuilt', ...
      'floodsum_vertex_normals_and_areas is not built yet: run build_floodsum in %s first.', ...
      fileparts(mfilename('fullpath')));
