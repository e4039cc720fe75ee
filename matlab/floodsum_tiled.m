function areas_out = floodsum_tiled(vertices, triangles, normals, areas, dot_thresh, max_dist, varargin)
%FLOODSUM_TILED  FLOODSUM computed on spatial tiles: the same bits, in bounded
%   memory or on many workers.
%   AREAS = FLOODSUM_TILED(VERTICES, TRIANGLES, NORMALS, AREAS, DOT_THRESH, MAX_DIST)
%   AREAS = FLOODSUM_TILED(..., 'Tiles', K, 'Runner', R, 'Workers', W)
%
%   Returns exactly the bits of FLOODSUM with the same six arguments, in any
%   of the classes FLOODSUM takes, and fails with the same identifier and
%   message for bad ones. The mesh is cut into about K spatial tiles
%   (default: tiles of at most about 10^6 vertices, at least one per
%   worker), which are computed apart and stitched together; when one tile
%   would hold the whole mesh, it is one FLOODSUM call in this process.
%   Why the bits are the same is written beside the gates, in patch/gates.hpp.
%
%   Runners R (where the tiles are computed):
%     'serial'      (default) one tile after another in this process
%     'parfor'      a parfor loop on a pool of processes of MATLAB's Parallel
%                   Computing Toolbox; serially without one, and in Octave
%     'processes'   (Octave on Linux and macOS; also 'parcellfun') W
%                   octave-cli worker processes, stopped before it returns
%     a handle      RESULTS = R(@floodsum_tile_sums, TILES) for any other
%                   engine: TILES as FLOODSUM_TILES makes them, RESULTS the
%                   cell array of each tile's row of sums
%   W: the workers of 'parfor' (default: its pool's size) and 'processes'
%   (default: maxNumCompThreads).
%
%   Ctrl-C ends the call with floodsum:interrupted, with nothing assigned and
%   no worker left. Errors: those of FLOODSUM, and floodsum:badOption,
%   floodsum:noRunner, floodsum:workerFailed, floodsum:threadPool and
%   floodsum:badTiles. The runners, their memory, Ctrl-C and the errors are
%   told in full in docs/tiles.md of floodsum's repository.
%
%   Example:
%     [x, y] = meshgrid(0:0.1:30);
%     vertices = [x(:)'; y(:)'; 0.2 * sin(x(:)')];
%     triangles = delaunay(x(:), y(:))';
%     [normals, areas] = floodsum_vertex_normals_and_areas(vertices, triangles);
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
  elseif ischar(runner) && strcmp(runner, 'serial')
    areas_out = run_serial(plan, vertices, triangles, normals, areas, dot_thresh, max_dist);
  else
    all_tiles = all_tiles_of_plan(plan, vertices, triangles, normals, areas, dot_thresh, max_dist);
    clear plan;
    if isa(runner, 'function_handle')
      results = runner(@floodsum_tile_sums, all_tiles);
    elseif strcmp(runner, 'parfor')
      results = run_parfor(all_tiles, options.workers);
    else
      results = run_processes(all_tiles, options.workers);
    end
    areas_out = floodsum_stitch(all_tiles, results);
  end
end
