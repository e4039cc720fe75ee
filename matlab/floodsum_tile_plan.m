%FLOODSUM_TILE_PLAN  Where the tiles of a mesh lie (compiled; used by FLOODSUM_TILES).
%   PLAN = FLOODSUM_TILE_PLAN(VERTICES, TRIANGLES, NORMALS, AREAS, DOT_THRESH, MAX_DIST, K)
%
%   Checks the six arguments as FLOODSUM does, then cuts the mesh into
%   about K tiles. PLAN.whole is true when one plain FLOODSUM call is the
%   whole work (PLAN.tiles is then empty); otherwise PLAN.tiles is a 1 x T
%   struct array with int32 fields vertex_ids, seeds and triangles, as
%   described in FLOODSUM_TILES. FLOODSUM_TILES and FLOODSUM_TILED are its
%   callers; it uses maxNumCompThreads threads.
%
%   See also FLOODSUM_TILES, FLOODSUM_TILED.

% floodsum_tile_plan is a compiled function: this file holds its help text,
% and stands in for it until it is built.
error('floodsum:notBuilt', ...
      'floodsum_tile_plan is not built yet: build it in %s first.', fileparts(mfilename('fullpath')));
