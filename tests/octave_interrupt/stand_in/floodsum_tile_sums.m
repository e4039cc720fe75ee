function sums = floodsum_tile_sums(tile, threads)
% Stands in for floodsum_tile_sums in the workers of the tiled interrupt
% test, as FLOODSUM_TEST_TILE says:
%   'hold'  announces that a tile's call has begun, then waits until the
%           worker is stopped, so that a run is certainly in flight
%   'fail'  the tile that holds mesh vertex 1 as a seed is altered (a corner
%           naming no vertex), so that its floodsum_tile call fails; the
%           other tiles are computed as usual
  switch getenv('FLOODSUM_TEST_TILE')
    case 'hold'
      printf('tile call started\n');
      fflush(stdout);
      while true
        pause(0.05);
      end
    case 'fail'
      if any(tile.vertex_ids(tile.seeds) == 1)
        tile.triangles(1) = 0;
      end
  end
  if nargin > 1
    maxNumCompThreads(threads);
  end
  sums = floodsum_tile(tile.vertices, tile.triangles, tile.normals, tile.areas, ...
                       tile.dot_thresh, tile.max_dist, tile.seeds);
end
