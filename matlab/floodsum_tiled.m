function areas_out = floodsum_tiled(vertices, triangles, normals, areas, dot_thresh, max_dist, varargin)
%FLOODSUM_TILED  FLOODSUM computed on spatial tiles: the same bits, in bounded
%   memory or on many workers.
%   AREAS = FLOODSUM_TILED(VERTICES, TRIANGLES, NORMALS, AREAS, DOT_THRESH, MAX_DIST)
%   AREAS = FLOODSUM_TILED(..., 'Tiles', K, 'Runner', R, 'Workers', W)
%
%   Returns exactly the bits of FLOODSUM with the same six arguments, in
%   any of the classes FLOODSUM takes (integer TRIANGLES, single VERTICES,
%   NORMALS, AREAS and thresholds among them), and fails with the same
%   identifier and message for bad ones. The mesh is cut into about K
%   spatial tiles that are computed apart, one after another or on the
%   workers of a runner, and their sums are stitched together. The mesh's
%   arrays are read in the classes given, and the tiles keep them.
%
%   Options (name-value pairs):
%     'Tiles'    about how many tiles. Default: max(W, ceil(N / 1e6)),
%                rounded up to a multiple of W: tiles of at most about
%                10^6 vertices, at least one per worker.
%     'Runner'   where the tiles are computed:
%                'serial'      (default) one tile after another in this
%                              process; only one tile's arrays and call
%                              are held at a time
%                'parfor'      a parfor loop: on the pool of MATLAB's
%                              Parallel Computing Toolbox, opened first
%                              as parfor opens one (from the default
%                              profile, unless automatic pool starts are
%                              off), or serially without one (and in
%                              Octave). The pool must run processes: on a
%                              pool of threads (parpool("threads"), or a
%                              default profile of threads), which cannot
%                              call compiled functions, the call fails
%                              with floodsum:threadPool before any work
%                              (it does not fall back to 'serial')
%                'processes'   (Octave, on Linux and macOS) W worker
%                              processes of octave-cli on this machine,
%                              started by FLOODSUM_TILED for the call and
%                              stopped before it returns, each computing
%                              every W-th tile with maxNumCompThreads / W
%                              threads; the tiles and their sums pass
%                              through files in a temporary folder.
%                              'parcellfun' is another name for it (Octave's
%                              parallel package is no longer needed: its
%                              workers could not be stopped on Ctrl-C)
%                a function handle RESULTS = RUNNER(FUN, TILES) for any
%                              other engine (a batch scheduler, a
%                              cluster): TILES is a 1 x T cell array of
%                              tile structs (see FLOODSUM_TILES),
%                              FUN(TILES{k}) returns tile k's row of sums
%                              (FUN is @floodsum_tile_sums), and RESULTS
%                              must be the 1 x T cell array of those rows
%     'Workers'  W, the workers of 'parfor' and 'processes'. Default:
%                for 'parfor' the size of its pool (1 without one), for
%                'processes' maxNumCompThreads (the number of cores unless
%                set), 1 otherwise.
%   When one tile would hold the whole mesh (K of 1, MAX_DIST Inf or NaN
%   or larger than the mesh), FLOODSUM_TILED makes one plain FLOODSUM call
%   in this process, whatever the runner. Each tile's FLOODSUM call prints
%   its own progress lines (those of the 'processes' workers are shown by
%   this process, line by line as they come, so that evalc and the diary
%   hold them too).
%
%   Why the bits are the same. A tile owns the seeds (finite positions) in
%   a box and takes in, outward from them over shared triangles, every
%   vertex that passes FLOODSUM's distance gate, computed in doubles as the
%   flood computes it, against the point of the box nearest to it; rounding
%   is monotone, so that value is never larger than the flood's for any
%   seed in the box (the argument, with underflow, overflow and NaN, is
%   written once, beside the gates, in the source file patch/gates.hpp).
%   Seeds with a coordinate that is not finite have a tile of their own,
%   holding their patches as found with both gates. Every vertex a tile can
%   admit comes with all of its triangles and their corners, in the whole
%   mesh's vertex order, so every patch is walked and summed in the same
%   order and every sum has the same bits. A tile of exactly 3 vertices or
%   3 triangles (which FLOODSUM would take for a transposed matrix) is
%   computed as it is, by FLOODSUM_TILE.
%
%   Cost: each tile's call floods all of its vertices, its halo among them;
%   the halo is a few rings around the box plus the vertices reached
%   through NaN positions.
%
%   Ctrl-C ends the call with floodsum:interrupted ("Interrupted: no
%   result was returned."), as it ends a FLOODSUM call, with nothing
%   assigned: while the tiles are planned, during a tile's call with the
%   'serial' runner, and with 'processes' whether the signal reached the
%   workers too (a terminal's Ctrl-C) or only this process (a GUI, a
%   kill): the workers are stopped and reaped before the error, within a
%   fraction of a second. A tile whose call fails there ends the call with
%   that call's identifier and a message naming the tile; a worker that
%   dies, with floodsum:workerFailed; neither leaves a worker behind.
%   In MATLAB, an interrupted 'parfor' run is the pool's to cancel: the
%   pool stays open, the loop's outstanding work on it is cancelled, and
%   MATLAB ends the loop as it ends any interrupted parfor; a tile whose
%   call fails on a worker ends the run with the call's identifier
%   (floodsum:workerFailed if it had none) and a message naming the tile. A function handle's engine is the caller's, and so are its
%   workers: FLOODSUM_TILED leaves them as they are.
%
%   Errors: those of FLOODSUM for the six arguments (floodsum:usage for a
%   call without six arguments, option pairs and one output), and
%     floodsum:badOption        an unknown option or a bad value
%     floodsum:noRunner         'processes' in MATLAB or on Windows, or its
%                               workers could not be started
%     floodsum:workerFailed     a worker of 'processes' ended without a
%                               tile's sums
%     floodsum:threadPool       'parfor' on a pool of threads
%     floodsum:badTiles         a runner's results do not fit the tiles
%
%   Example:
%     [x, y] = meshgrid(0:0.1:30);
%     vertices = [x(:)'; y(:)'; zeros(1, numel(x))];
%     triangles = delaunay(x(:), y(:))';
%     normals = repmat([0; 0; 1], 1, numel(x));
%     areas = ones(1, numel(x));
%     a = floodsum_tiled(vertices, triangles, normals, areas, cosd(20), 0.25, ...
%                        'Tiles', 8, 'Runner', 'parfor');
%     isequal(a, floodsum(vertices, triangles, normals, areas, cosd(20), 0.25))
%
%   See also FLOODSUM, FLOODSUM_TILES, FLOODSUM_TILE_SUMS, FLOODSUM_STITCH.

  if nargin < 6 || mod(nargin - 6, 2) ~= 0 || nargout ~= 1
    error('floodsum:usage', ['Usage: areas = floodsum_tiled(vertices, triangles, normals, ' ...
                             'areas, dot_thresh, max_dist, Name, Value, ...).']);
  end
  options = tile_options(varargin, {'Tiles', 'Runner', 'Workers'}, size(vertices, 2));
  runner = options.runner;
  plan = floodsum_tile_plan(vertices, triangles, normals, areas, dot_thresh, max_dist, options.tiles);
  if plan.whole
    areas_out = floodsum(vertices, triangles, normals, areas, dot_thresh, max_dist);
    return;
  end

  count = tile_count(plan);
  if ischar(runner) && strcmp(runner, 'serial')
    % One tile's arrays at a time; of each tile only what the stitch reads
    % is kept.
    kept = cell(1, count);
    results = cell(1, count);
    for k = 1:count
      [tile, plan] = tile_of_plan(plan, k, vertices, triangles, normals, areas, dot_thresh, max_dist);
      results{k} = floodsum_tile_sums(tile);
      kept{k} = struct('vertex_ids', tile.vertex_ids, 'seeds', tile.seeds);
    end
    areas_out = floodsum_stitch(kept, results);
    return;
  end

  all_tiles = cell(1, count);
  for k = 1:count
    [all_tiles{k}, plan] = tile_of_plan(plan, k, vertices, triangles, normals, areas, ...
                                        dot_thresh, max_dist);
  end
  clear plan;
  if isa(runner, 'function_handle')
    results = runner(@floodsum_tile_sums, all_tiles);
  elseif any(strcmp(runner, {'processes', 'parcellfun'}))
    results = run_processes(all_tiles, options.workers);
  else
    workers = options.workers;
    results = cell(1, count);
    parfor (k = 1:count, workers)
      try
        results{k} = floodsum_tile_sums(all_tiles{k});
      catch err
        error(tile_failure(err.identifier, err.message, k, count));
      end
    end
  end
  areas_out = floodsum_stitch(all_tiles, results);
end
