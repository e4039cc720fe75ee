function options = tile_options(args, names, n)
% The name-value pairs ARGS of floodsum_tiled or floodsum_tiles, checked:
% NAMES are the options the caller takes (of 'Tiles', 'Runner' and
% 'Workers'), N the mesh's vertex count. OPTIONS has the fields tiles,
% runner and workers, each given or its default:
%   runner   'serial'
%   workers  the open pool's size for 'parfor' in MATLAB (else the number
%            of cores), nproc for 'processes', 1 otherwise
%   tiles    max(workers, ceil(N / 1e6)), rounded up to a multiple of
%            workers: tiles of at most about 10^6 vertices, at least one per
%            worker
% Errors: floodsum:badOption for an unknown option or a bad value.
  listed = strjoin(cellfun(@(x) ['''' x ''''], names, 'UniformOutput', false), ', ');
  options = struct('tiles', [], 'runner', 'serial', 'workers', []);
  for k = 1:2:numel(args)
    name = args{k};
    value = args{k + 1};
    if ~ischar(name) || ~any(strcmpi(name, names))
      if ~ischar(name)
        name = class(name);
      end
      error('floodsum:badOption', 'Unknown option ''%s'': the options are %s.', name, listed);
    end
    switch lower(name)
      case 'tiles'
        if ~is_count(value)
          error('floodsum:badOption', 'Option ''Tiles'' must be a whole number, at least 1.');
        end
        options.tiles = double(value);
      case 'runner'
        if ~(isa(value, 'function_handle') || ...
             (ischar(value) && any(strcmp(value, {'serial', 'parfor', 'processes', 'parcellfun'}))))
          error('floodsum:badOption', ['Option ''Runner'' must be ''serial'', ''parfor'', ' ...
                                       '''processes'' or a function handle.']);
        end
        options.runner = value;
      case 'workers'
        if ~is_count(value)
          error('floodsum:badOption', 'Option ''Workers'' must be a whole number, at least 1.');
        end
        options.workers = double(value);
    end
  end
  if isempty(options.workers)
    options.workers = default_workers(options.runner);
  end
  if isempty(options.tiles)
    w = options.workers;
    options.tiles = w * ceil(max(w, ceil(n / 1e6)) / w);
  end
end

function ok = is_count(value)
  ok = isnumeric(value) && isreal(value) && isscalar(value) && value >= 1 && ...
       value == fix(value) && isfinite(value);
end

function workers = default_workers(runner)
  workers = 1;
  if ischar(runner) && any(strcmp(runner, {'processes', 'parcellfun'}))
    workers = nproc();
  elseif ischar(runner) && strcmp(runner, 'parfor') && ~exist('OCTAVE_VERSION', 'builtin')
    pool = current_pool();
    if isempty(pool)
      workers = feature('numcores');
    else
      workers = pool.NumWorkers;
    end
  end
end
