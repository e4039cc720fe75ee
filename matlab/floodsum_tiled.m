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
%                              Parallel Computing Toolbox, or serially
%                              without it (and in Octave)
%                'parcellfun'  Octave's parallel package (Debian:
%                              octave-parallel), W worker processes on
%                              this machine, each calling FLOODSUM with
%                              maxNumCompThreads / W threads
%                a function handle RESULTS = RUNNER(FUN, TILES) for any
%                              other engine (a batch scheduler, a
%                              cluster): TILES is a 1 x T cell array of
%                              tile structs (see FLOODSUM_TILES),
%                              FUN(TILES{k}) returns tile k's row of sums
%                              (FUN is @floodsum_tile_sums), and RESULTS
%                              must be the 1 x T cell array of those rows
%     'Workers'  W, the workers of 'parfor' and 'parcellfun'. Default:
%                the open pool's size for 'parfor' in MATLAB (else the
%                number of cores), nproc for 'parcellfun', 1 otherwise.
%   When one tile would hold the whole mesh (K of 1, MAX_DIST Inf or NaN
%   or larger than the mesh), FLOODSUM_TILED makes one plain FLOODSUM call
%   in this process, whatever the runner. Each tile's FLOODSUM call prints
%   its own progress lines.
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
%   3 triangles (which FLOODSUM would take for a transposed matrix) gets an
%   isolated vertex or a repeated triangle, which changes no ring and no
%   sum (see FLOODSUM_TILE_SUMS).
%
%   Cost: each tile's call floods all of its vertices, its halo among them;
%   the halo is a few rings around the box plus the vertices reached
%   through NaN positions.
%
%   Ctrl-C while the tiles are planned ends the call with
%   floodsum:interrupted, as it ends a FLOODSUM call.
%
%   Errors: those of FLOODSUM for the six arguments (floodsum:usage for a
%   call without six arguments, option pairs and one output), and
%     floodsum:badOption        an unknown option or a bad value
%     floodsum:noRunner         'parcellfun' without Octave's parallel package
%     floodsum:badTiles         a runner's results do not fit the tiles
%
%   Example:
%     [x, y] = meshgrid(0:0.1:30);
%     vertices = [x(:)'; y(:)'; zeros(1, numel(x))];
%     triangles = delaunay(x(:), y(:))';
%     normals = repmat([0; 0; 1], 1, numel(x));
%     areas = ones(1, numel(x));
%     a = floodsum_tiled(vertices, triangles, normals, areas, cosd(20), 0.25, ...
%                        'Tiles', 8, 'Runner', 'parcellfun', 'Workers', 4);
%     isequal(a, floodsum(vertices, triangles, normals, areas, cosd(20), 0.25))
%
%   See also FLOODSUM, FLOODSUM_TILES, FLOODSUM_TILE_SUMS, FLOODSUM_STITCH.

  if nargin < 6 || mod(nargin - 6, 2) ~= 0 || nargout ~= 1
    error('floodsum:usage', ['Usage: areas = floodsum_tiled(vertices, triangles, normals, ' ...
                             'areas, dot_thresh, max_dist, Name, Value, ...).']);
  end
  [tiles, runner, workers] = parse_options(varargin, size(vertices, 2));
  plan = tile_plan(vertices, triangles, normals, areas, dot_thresh, max_dist, tiles);
  if plan.whole
    areas_out = floodsum(vertices, triangles, normals, areas, dot_thresh, max_dist);
    return;
  end

  count = numel(plan.tiles);
  if ischar(runner) && strcmp(runner, 'serial')
    areas_out = zeros(1, size(vertices, 2));
    for k = 1:count
      tile = tile_of_plan(plan.tiles(k), vertices, class(triangles), normals, areas, ...
                          dot_thresh, max_dist);
      plan.tiles(k).triangles = [];
      areas_out(tile.vertex_ids(tile.seeds)) = floodsum_tile_sums(tile);
    end
    return;
  end

  all_tiles = cell(1, count);
  for k = 1:count
    all_tiles{k} = tile_of_plan(plan.tiles(k), vertices, class(triangles), normals, areas, ...
                                dot_thresh, max_dist);
    plan.tiles(k).triangles = [];
  end
  clear plan;
  if isa(runner, 'function_handle')
    results = runner(@floodsum_tile_sums, all_tiles);
  elseif strcmp(runner, 'parcellfun')
    results = run_parcellfun(all_tiles, workers);
  else
    results = cell(1, count);
    parfor (k = 1:count, workers)
      results{k} = floodsum_tile_sums(all_tiles{k});
    end
  end
  areas_out = floodsum_stitch(all_tiles, results);
end

function [tiles, runner, workers] = parse_options(options, n)
  tiles = [];
  runner = 'serial';
  workers = [];
  for k = 1:2:numel(options)
    name = options{k};
    value = options{k + 1};
    if ~ischar(name)
      error('floodsum:badOption', 'Options are name-value pairs: ''Tiles'', ''Runner'' or ''Workers''.');
    end
    switch lower(name)
      case 'tiles'
        if ~is_count(value)
          error('floodsum:badOption', 'Option ''Tiles'' must be a whole number, at least 1.');
        end
        tiles = double(value);
      case 'runner'
        if ~(isa(value, 'function_handle') || ...
             (ischar(value) && any(strcmp(value, {'serial', 'parfor', 'parcellfun'}))))
          error('floodsum:badOption', ['Option ''Runner'' must be ''serial'', ''parfor'', ' ...
                                       '''parcellfun'' or a function handle.']);
        end
        runner = value;
      case 'workers'
        if ~is_count(value)
          error('floodsum:badOption', 'Option ''Workers'' must be a whole number, at least 1.');
        end
        workers = double(value);
      otherwise
        error('floodsum:badOption', 'Unknown option ''%s'': use ''Tiles'', ''Runner'' or ''Workers''.', name);
    end
  end
  if isempty(workers)
    workers = default_workers(runner);
  end
  if isempty(tiles)
    tiles = workers * ceil(max(workers, ceil(n / 1e6)) / workers);
  end
end

function ok = is_count(value)
  ok = isnumeric(value) && isreal(value) && isscalar(value) && value >= 1 && ...
       value == fix(value) && isfinite(value);
end

function workers = default_workers(runner)
  workers = 1;
  if ischar(runner) && strcmp(runner, 'parcellfun')
    workers = nproc();
  elseif ischar(runner) && strcmp(runner, 'parfor') && ~exist('OCTAVE_VERSION', 'builtin')
    pool = [];
    if exist('gcp', 'file')
      pool = gcp('nocreate');
    end
    if isempty(pool)
      workers = feature('numcores');
    else
      workers = pool.NumWorkers;
    end
  end
end

function results = run_parcellfun(all_tiles, workers)
  if ~exist('OCTAVE_VERSION', 'builtin')
    error('floodsum:noRunner', 'The ''parcellfun'' runner is Octave''s: in MATLAB use ''parfor''.');
  end
  try
    pkg('load', 'parallel');
  catch
    error('floodsum:noRunner', ['The ''parcellfun'' runner needs Octave''s parallel package ' ...
                                '(Debian: octave-parallel).']);
  end
  % The workers share this machine's cores: each calls floodsum with its
  % share of this process's thread setting.
  per_worker = max(1, floor(maxNumCompThreads() / workers));
  results = parcellfun(workers, @floodsum_tile_sums, all_tiles, ...
                       num2cell(repmat(per_worker, size(all_tiles))), ...
                       'UniformOutput', false, 'VerboseLevel', 0);
end
