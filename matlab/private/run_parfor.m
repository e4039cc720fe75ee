function results = run_parfor(all_tiles, workers)
% The 'parfor' runner of floodsum_tiled: the sums of every tile of the
% cell array ALL_TILES, computed in a parfor loop on at most WORKERS
% workers of the pool tile_options made ready (parfor_pool), or in a plain
% loop without one (always in Octave). A tile whose call fails ends the run
% with the call's identifier and a message naming the tile (tile_failure);
% an interrupted run is the pool's to cancel.
  count = numel(all_tiles);
  results = cell(1, count);
  parfor (k = 1:count, workers)
    try
      results{k} = floodsum_tile_sums(all_tiles{k});
    catch err
      error(tile_failure(err.identifier, err.message, k, count));
    end
  end
end
