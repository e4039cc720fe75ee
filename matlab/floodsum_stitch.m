function areas_out = floodsum_stitch(tiles, results)
%FLOODSUM_STITCH  Put the sums of separately computed tiles together.
%   AREAS = FLOODSUM_STITCH(TILES, RESULTS) returns the 1 x N row of the
%   whole mesh's sums: RESULTS{k} holds the sums of tile TILES{k}'s seeds
%   (as FLOODSUM_TILE_SUMS returns them), and lands at
%   AREAS(TILES{k}.vertex_ids(TILES{k}.seeds)). TILES is the cell array of
%   FLOODSUM_TILES (or a struct array); only the fields vertex_ids and seeds
%   are read. N is the number of seeds of all tiles together.
%
%   Errors: floodsum:badTiles when a tile is not a struct whose seeds are
%   whole numbers in 1..numel(vertex_ids), RESULTS does not hold one row of
%   the right length per tile, or the seeds do not cover 1..N once each.
%
%   See also FLOODSUM_TILES, FLOODSUM_TILE_SUMS, FLOODSUM_TILED.

  if isstruct(tiles)
    tiles = num2cell(tiles);
  end
  if ~iscell(tiles) || ~iscell(results) || numel(results) ~= numel(tiles)
    error('floodsum:badTiles', 'RESULTS must be a cell array with one row of sums per tile.');
  end
  % Each tile is checked before anything is read from it: its seeds must
  % be positions in its vertex_ids.
  n = 0;
  for k = 1:numel(tiles)
    tile = tiles{k};
    if ~(isstruct(tile) && isscalar(tile) && isfield(tile, 'vertex_ids') && isfield(tile, 'seeds') && ...
         isnumeric(tile.vertex_ids) && isreal(tile.vertex_ids) && ...
         isnumeric(tile.seeds) && isreal(tile.seeds))
      error('floodsum:badTiles', 'Tile %d must be a struct with the numeric fields vertex_ids and seeds.', k);
    end
    seeds = tile.seeds;
    if any(seeds(:) < 1 | seeds(:) > numel(tile.vertex_ids) | seeds(:) ~= fix(seeds(:)))
      error('floodsum:badTiles', ...
            'The seeds of tile %d must be whole numbers in 1..%d, positions in its vertex_ids.', ...
            k, numel(tile.vertex_ids));
    end
    n = n + numel(seeds);
  end
  areas_out = zeros(1, n);
  answered = zeros(1, n);
  for k = 1:numel(tiles)
    ids = tiles{k}.vertex_ids(tiles{k}.seeds);
    sums = results{k};
    if ~(isnumeric(sums) && isreal(sums) && numel(sums) == numel(ids))
      error('floodsum:badTiles', 'The result of tile %d must hold %d sums, one per seed.', ...
            k, numel(ids));
    end
    if any(ids < 1 | ids > n | ids ~= fix(ids))
      error('floodsum:badTiles', 'Tile %d names seeds outside 1..%d.', k, n);
    end
    areas_out(ids) = double(sums(:)');
    answered(ids) = answered(ids) + 1;
  end
  if any(answered ~= 1)
    error('floodsum:badTiles', 'The tiles'' seeds do not cover 1..%d once each.', n);
  end
end
