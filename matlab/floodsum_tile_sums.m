function sums = floodsum_tile_sums(tile, threads)
%FLOODSUM_TILE_SUMS  The sums of one tile's seeds: one FLOODSUM call.
%   SUMS = FLOODSUM_TILE_SUMS(TILE) calls FLOODSUM on the tile's arrays and
%   returns the 1 x numel(TILE.seeds) row of its seeds' sums, in the order
%   of TILE.seeds. TILE is a struct of FLOODSUM_TILES (the fields vertices,
%   triangles, normals, areas, dot_thresh, max_dist and seeds are read).
%   It needs only floodsum's compiled functions, not the whole mesh: this
%   is the function a runner calls for each tile, on whatever machine holds
%   the tile.
%
%   SUMS = FLOODSUM_TILE_SUMS(TILE, THREADS) sets maxNumCompThreads to
%   THREADS for the call (FLOODSUM reads it) and back afterwards, for
%   workers that share a machine's cores.
%
%   The call is FLOODSUM_TILE's, which takes a tile of exactly 3 vertices
%   or 3 triangles as it is (FLOODSUM would take it for a transposed
%   matrix), and floods only the tile's seeds, not the vertices it holds
%   around them.
%
%   See also FLOODSUM_TILES, FLOODSUM_TILED, FLOODSUM_STITCH.

  if nargin > 1
    previous = maxNumCompThreads();
    restore = onCleanup(@() set_threads(previous));
    set_threads(threads);
  end
  sums = floodsum_tile(tile.vertices, tile.triangles, tile.normals, tile.areas, ...
                       tile.dot_thresh, tile.max_dist, tile.seeds);
end

function set_threads(count)
  % Octave warns that the setting changes nothing of its own; floodsum reads it.
  if strcmp(host_platform(), 'octave')
    warning('off', 'Octave:maxNumCompThreads:no-effect', 'local');
  end
  maxNumCompThreads(count);
end
