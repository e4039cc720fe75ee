function options = tile_options(args, names, n)
% The name-value pairs ARGS of floodsum_tiled or floodsum_tiles, checked,
% with the runner made ready: NAMES are the options the caller takes (of
% 'Tiles', 'Runner' and 'Workers'), N the mesh's vertex count. OPTIONS has
% the fields tiles, runner and workers, each given or its default:
%   runner   'serial'
%   workers  for 'parfor', the size of its pool (parfor_pool, which opens
%            it as parfor would), 1 without one; for 'processes',
%            maxNumCompThreads (the number of cores, unless set); 1
%            otherwise
%   tiles    max(workers, ceil(N / 1e6)), rounded up to a multiple of
%            workers: tiles of at most about 10^6 vertices, at least one per
%            worker
% Errors: floodsum:badOption for an unknown option or a bad value;
% floodsum:noRunner for 'processes' in MATLAB or on Windows and
% floodsum:threadPool for 'parfor' on a pool of threads, both before any
% work.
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
  workers = runner_workers(options.runner);
  if isempty(options.workers)
    options.workers = workers;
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

% The default workers of RUNNER, once it is ready to run here.
function workers = runner_workers(runner)
  workers = 1;
  if ~ischar(runner)
    return;
  end
  [host, platform] = host_platform();
  if any(strcmp(runner, {'processes', 'parcellfun'}))
    if strcmp(host, 'matlab')
      error('floodsum:noRunner', 'The ''processes'' runner is Octave''s: in MATLAB use ''parfor''.');
    end
    if strcmp(platform, 'windows')
      error('floodsum:noRunner', ['The ''processes'' runner needs a Unix-like system: use ' ...
                                  '''serial'' or a function handle.']);
    end
    workers = maxNumCompThreads();
  elseif strcmp(runner, 'parfor')
    pool = parfor_pool();
    if ~isempty(pool)
      workers = pool.NumWorkers;
    end
  end
end
