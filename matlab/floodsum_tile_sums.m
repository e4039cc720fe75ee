function sums = floodsum_tile_sums(tile, threads)
%FLOODSUM_TILE_SUMS  The sums of one tile's seeds: one FLOODSUM call.
%   SUMS = FLOODSUM_TILE_SUMS(TILE) calls FLOODSUM on the tile's arrays and
%   returns the 1 x numel(TILE.seeds) row of its seeds' sums, in the order
%   of TILE.seeds. TILE is a struct of FLOODSUM_TILES (the fields vertices,
%   triangles, normals, areas, dot_thresh, max_dist and seeds are read).
%   It needs only FLOODSUM, not the whole mesh: this is the function a
%   runner calls for each tile, on whatever machine holds the tile.
%
%   SUMS = FLOODSUM_TILE_SUMS(TILE, THREADS) sets maxNumCompThreads to
%   THREADS for the call (FLOODSUM reads it) and back afterwards, for
%   workers that share a machine's cores.
%
%   FLOODSUM takes exactly 3 vertices or 3 triangles for a transposed
%   matrix. A tile of exactly 3 vertices is given a fourth that no
%   triangle names (its ring is empty and it is in no other ring), and a
%   tile of exactly 3 triangles repeats its first one (a ring lists each
%   neighbour once, so no ring changes): every seed's patch and sum stay
%   as they are.
%
%   See also FLOODSUM_TILES, FLOODSUM_TILED, FLOODSUM_STITCH.

  if nargin > 1
    previous = maxNumCompThreads();
    restore = onCleanup(@() set_threads(previous));
    set_threads(threads);
  end
  vertices = tile.vertices;
  triangles = tile.triangles;
  normals = tile.normals;
  areas = tile.areas;
  if size(vertices, 2) == 3
    vertices(:, 4) = 0;
    normals(:, 4) = 0;
    areas(4) = 0;
  end
  if size(triangles, 2) == 3
    triangles = triangles(:, [1 2 3 1]);
  end
  all_sums = floodsum(vertices, triangles, normals, areas, tile.dot_thresh, tile.max_dist);
  sums = all_sums(tile.seeds);
end

function set_threads(count)
  % Octave warns that the setting changes nothing of its own; floodsum reads it.
  if exist('OCTAVE_VERSION', 'builtin')
    warning('off', 'Octave:maxNumCompThreads:no-effect', 'local');
  end
  maxNumCompThreads(count);
end
