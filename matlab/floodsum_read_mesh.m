%FLOODSUM_READ_MESH  Read a triangle mesh from a PLY, OFF, OBJ or STL file.
%   [VERTICES, TRIANGLES] = FLOODSUM_READ_MESH(FILE) returns the mesh in
%   FILE as FLOODSUM and FLOODSUM_VERTEX_NORMALS_AND_AREAS take it: the
%   vertex positions in the file's order and its faces as triangles, in the
%   order of the faces. Faces of more than three corners are split into
%   fans (corner 1 with each following pair), faces of fewer give none.
%
%   The format is the one the name's extension says, in any case:
%     .ply  ascii, binary_little_endian or binary_big_endian: the x, y and z
%           of element vertex (of any type) and the list vertex_indices (or
%           vertex_index) of element face (of any count and index types);
%           other properties and elements are read past
%     .off  OFF, COFF, NOFF, CNOFF, STOFF and the others of Geomview's
%           keyword, and nOFF of dimension 3: one vertex a line, one face a
%           line (a colour after its corners is read past)
%     .obj  the v and f statements (corners v, v/vt, v//vn or v/vt/vn, and
%           negative numbers counting back from the last vertex); normals,
%           textures, groups and materials are read past
%     .stl  binary or ascii; corners at the same position are one vertex,
%           numbered in the order first met, so that triangles share edges
%
%   The file is read strictly: every count is checked against its header,
%   and a file cut short, one with rows or bytes beyond those its header
%   declares, a short row, a bad number or a face naming a vertex the file
%   does not hold is refused with an error naming the line (or, in binary
%   data, the byte) where reading failed. Ctrl-C stops a read within a
%   fraction of a second (error floodsum:interrupted).
%
%   Input:
%     FILE       a character vector, the file's name
%
%   Outputs:
%     VERTICES   3 x N double, one vertex position (x; y; z) per column (a
%                float in a PLY or STL file is the double it converts to)
%     TRIANGLES  3 x M int32, one triangle per column, one-based vertex
%                numbers
%
%   Errors (identifiers):
%     floodsum:usage          not one input, or more than two outputs
%     floodsum:argumentClass  FILE is not a character vector
%     floodsum:fileNotFound   there is no file named FILE
%     floodsum:isFolder       FILE names a folder
%     floodsum:cannotRead     FILE cannot be opened or read (its message
%                             says why), or is a device or a pipe
%     floodsum:unknownFormat  FILE's name does not end in .ply, .off, .obj
%                             or .stl
%     floodsum:truncatedFile  the file ends before what it declares (also
%                             an empty file)
%     floodsum:badMeshFile    anything else the file gets wrong
%     floodsum:tooLarge       more than 2^31 - 1 vertices or triangles
%     floodsum:outOfMemory    the mesh does not fit in memory
%     floodsum:interrupted    Ctrl-C was pressed during the read
%   The message begins with FILE and says what is wrong, and where.
%
%   Example:
%     [vertices, triangles] = floodsum_read_mesh('bunny.off');
%     [normals, areas] = floodsum_vertex_normals_and_areas(vertices, triangles);
%     patch_areas = floodsum(vertices, triangles, normals, areas, cosd(30), 0.8);
%
%   See also FLOODSUM, FLOODSUM_VERTEX_NORMALS_AND_AREAS, BUILD_FLOODSUM.

% floodsum_read_mesh is a compiled function: run build_floodsum once to
% make it. This file holds its help text, and stands in for it until it is
% built.
error('floodsum:notBuilt', ...
      'floodsum_read_mesh is not built yet: run build_floodsum in %s first.', ...
      fileparts(mfilename('fullpath')));
