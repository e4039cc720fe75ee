function tiles = floodsum_tiles(vertices, triangles, normals, areas, dot_thresh, max_dist, varargin)
%FLOODSUM_TILES  Cut a mesh into tiles that FLOODSUM can compute apart.
%   TILES = FLOODSUM_TILES(VERTICES, TRIANGLES, NORMALS, AREAS, DOT_THRESH, MAX_DIST)
%   TILES = FLOODSUM_TILES(..., 'Tiles', K)
%
%   Returns a 1 x T cell array of tile structs, about K of them (default
%   ceil(N / 1e6): tiles of at most about 10^6 vertices), for shipping to
%   machines that hold no whole mesh. Each tile is self-contained: on any
%   machine with FLOODSUM, FLOODSUM_TILE_SUMS(TILE) returns the tile's row
%   of sums, and FLOODSUM_STITCH(TILES, RESULTS) puts the rows together into
%   exactly the row FLOODSUM gives for the whole mesh (why the bits are the
%   same is written beside the gates, in patch/gates.hpp). The arguments are checked as FLOODSUM
%   checks them, with its identifiers and messages, and may be of any class
%   FLOODSUM takes.
%
%   Fields of a tile:
%     vertex_ids  1 x k  double: the vertices of the whole mesh the tile
%                        holds, ascending (tile vertex i is mesh vertex
%                        vertex_ids(i))
%     seeds       1 x s  double: positions in vertex_ids of the vertices
%                        whose sums the tile answers for, ascending; the
%                        seeds of all tiles together are 1..N, each once
%     vertices    3 x k  their positions (VERTICES(:, vertex_ids))
%     triangles   3 x t  every triangle of the mesh that touches a vertex the
%                        tile can admit, in the mesh's order, with corners
%                        as positions in vertex_ids: int32, or the class of
%                        TRIANGLES when that is int8, uint8, int16 or uint16
%     normals     3 x k  NORMALS(:, vertex_ids)
%     areas       1 x k  AREAS(vertex_ids)
%     dot_thresh, max_dist  the first elements of DOT_THRESH and MAX_DIST
%   The arrays taken from the mesh keep the classes of the arguments
%   (single stays single), so a tile holds no more than its share of them.
%   FLOODSUM_STITCH reads only vertex_ids and seeds, so a caller may keep
%   just those two fields of every tile and send the rest away.
%
%   When one tile would hold the whole mesh (K of 1, MAX_DIST Inf or NaN or
%   larger than the mesh), TILES holds that one tile: the six arguments as
%   given, vertex_ids and seeds 1:N.
%
%   Example, one tile per process, through files:
%     tiles = floodsum_tiles(vertices, triangles, normals, areas, cosd(30), 0.8, 'Tiles', 16);
%     for k = 1:numel(tiles)
%       tile = tiles{k};
%       save('-v7', sprintf('tile_%03d.mat', k), 'tile');     % ship the file
%     end
%     % on any machine with floodsum, for each file:
%     %   load(file); sums = floodsum_tile_sums(tile); save('-v7', out_file, 'sums');
%     results = cell(size(tiles));                            % collect them
%     for k = 1:numel(tiles)
%       r = load(sprintf('sums_%03d.mat', k)); results{k} = r.sums;
%     end
%     patch_areas = floodsum_stitch(tiles, results);
%
%   See also FLOODSUM_TILED, FLOODSUM_TILE_SUMS, FLOODSUM_STITCH, FLOODSUM.

  if nargin < 6 || mod(nargin - 6, 2) ~= 0 || nargout > 1
    error('floodsum:usage', ['Usage: tiles = floodsum_tiles(vertices, triangles, normals, ' ...
                             'areas, dot_thresh, max_dist, ''Tiles'', K).']);
  end
  options = tile_options(varargin, {'Tiles'}, size(vertices, 2));
  plan = floodsum_tile_plan(vertices, triangles, normals, areas, dot_thresh, max_dist, options.tiles);
  tiles = all_tiles_of_plan(plan, vertices, triangles, normals, areas, dot_thresh, max_dist);
end
