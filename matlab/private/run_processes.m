function results = run_processes(all_tiles, workers)
% The 'processes' runner of floodsum_tiled: WORKERS octave-cli processes on
% this machine (Octave on Linux or macOS: tile_options refuses it elsewhere,
% before any work), started here and given the tiles in turn (worker w computes
% tiles w, w + WORKERS, ...), each through floodsum_tile_sums with its share
% of this process's thread setting, with this process's path and folder.
% The tiles and their sums travel through files in a folder of its own, and
% the workers' output (their tiles' progress lines) is shown here.
%
% However the run ends, every worker it started has been stopped and
% reaped, and the folder removed, before it returns or raises:
%   - Ctrl-C (SIGINT to this process alone or to its whole process group)
%     ends it within a poll of 20 ms with floodsum:interrupted;
%   - a tile whose call fails ends it with that call's identifier and a
%     message naming the tile (an interrupted worker's call as
%     floodsum:interrupted);
%   - a worker that ends without a tile's sums ends it with
%     floodsum:workerFailed, naming the tile.
  count = numel(all_tiles);
  workers = min(workers, count);
  folder = tempname();
  [made, message] = mkdir(folder);
  if ~made
    error('floodsum:noRunner', 'Cannot make a folder for the tiles'' files: %s', message);
  end
  pids = zeros(1, workers);  % 0: not running (never started, or reaped)
  finished = false;
  failure = [];
  unwind_protect
    try
      results = run_in(folder, all_tiles, workers);
      finished = true;
    catch err
      failure = err;
    end
  unwind_protect_cleanup
    stop_workers();
    confirm_recursive_rmdir(false, 'local');
    rmdir(folder, 's');
    if ~finished && isempty(failure)
      % Only Ctrl-C leaves the body without either.
      error('floodsum:interrupted', 'Interrupted: no result was returned.');
    end
  end_unwind_protect
  if ~isempty(failure)
    rethrow(failure);
  end

  function results = run_in(folder, all_tiles, workers)
    threads = max(1, floor(maxNumCompThreads() / workers));
    job.path = path();
    job.folder = pwd();
    job.threads = threads;
    job.tiles_of = arrayfun(@(w) w:workers:count, 1:workers, 'UniformOutput', false);
    save('-binary', fullfile(folder, 'job.mat'), '-struct', 'job');
    for k = 1:count
      tile = all_tiles{k};
      save('-binary', tile_file(folder, 'tile', k), 'tile');
    end
    script = fullfile(folder, 'worker.m');
    write_worker_script(script, folder);
    octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
    if ~exist(octave, 'file')
      octave = 'octave-cli';
    end
    % Each worker's output goes to a file of its own, which is shown here
    % line by line as it grows: the tiles' progress lines reach this
    % process's own output (the command window, evalc, the diary).
    logs = arrayfun(@(w) tile_file(folder, 'output', w), 1:workers, 'UniformOutput', false);
    shown = zeros(1, workers);
    for w = 1:workers
      pids(w) = system(sprintf('exec %s --no-gui --norc --no-history --quiet %s %d > %s 2>&1', ...
                               shell_quoted(octave), shell_quoted(script), w, ...
                               shell_quoted(logs{w})), false, 'async');
      if pids(w) <= 0
        pids(w) = 0;
        error('floodsum:noRunner', 'Could not start worker process %d (%s).', w, octave);
      end
    end
    % Wait for the workers, checking each one's tiles as it ends.
    results = cell(1, count);
    while any(pids > 0)
      for w = find(pids > 0)
        [pid, status] = waitpid(pids(w), WNOHANG());
        shown(w) = show_lines(logs{w}, shown(w), pid == pids(w));
        if pid ~= pids(w)
          continue;
        end
        pids(w) = 0;
        for k = job.tiles_of{w}
          results{k} = tile_result(folder, k, count, status);
        end
      end
      pause(0.02);
    end
  end

  % Every worker still running: killed (they hold nothing worth keeping)
  % and reaped.
  function stop_workers()
    for w = find(pids > 0)
      kill(pids(w), 9);
      waitpid(pids(w));
      pids(w) = 0;
    end
  end
end

% Shows the complete lines that file LOG holds past its first SHOWN bytes
% (all of the rest when AT_END), and returns how many bytes are shown now.
function shown = show_lines(log, shown, at_end)
  fid = fopen(log, 'r');
  if fid < 0
    return;
  end
  fseek(fid, shown, 'bof');
  text = fread(fid, Inf, 'char=>char')';
  fclose(fid);
  if ~at_end
    text = text(1:find(text == sprintf('\n'), 1, 'last'));
  end
  if ~isempty(text)
    fputs(stdout, text);
    fflush(stdout);
  end
  shown = shown + numel(text);
end

function name = tile_file(folder, kind, k)
  name = fullfile(folder, sprintf('%s_%d.mat', kind, k));
end

% Tile K's sums, as its worker (which ended with STATUS) left them.
function sums = tile_result(folder, k, count, status)
  failure_file = tile_file(folder, 'failure', k);
  if exist(failure_file, 'file')
    failure = load(failure_file);
    error(tile_failure(failure.identifier, failure.message, k, count));
  end
  sums_file = tile_file(folder, 'sums', k);
  if ~exist(sums_file, 'file')
    if WIFSIGNALED(status)
      how = sprintf('was ended by signal %d', WTERMSIG(status));
    else
      how = sprintf('ended with status %d', WEXITSTATUS(status));
    end
    error('floodsum:workerFailed', ...
          'The worker process computing tile %d of %d %s, without its sums.', k, count, how);
  end
  loaded = load(sums_file);
  sums = loaded.sums;
end

% A worker: the job's path and folder, then its tiles one by one, each
% tile's sums or failure in a file of its own; it stops at the first
% failure.
function write_worker_script(script, folder)
  lines = {
    '1;'
    sprintf('folder = ''%s'';', strrep(folder, '''', ''''''))
    'w = str2double(argv(){end});'
    'job = load(fullfile(folder, ''job.mat''));'
    'path(job.path);'
    'cd(job.folder);'
    'warning(''off'', ''Octave:maxNumCompThreads:no-effect'');'
    'for k = job.tiles_of{w}'
    '  loaded = load(fullfile(folder, sprintf(''tile_%d.mat'', k)));'
    '  try'
    '    sums = floodsum_tile_sums(loaded.tile, job.threads);'
    '  catch err'
    '    identifier = err.identifier;'
    '    message = err.message;'
    '    save(''-binary'', fullfile(folder, sprintf(''failure_%d.mat'', k)), ''identifier'', ''message'');'
    '    exit(1);'
    '  end'
    '  save(''-binary'', fullfile(folder, sprintf(''sums_%d.mat'', k)), ''sums'');'
    'end'
    'exit(0);'
  };
  fid = fopen(script, 'w');
  if fid < 0
    error('floodsum:noRunner', 'Cannot write the workers'' script in %s.', folder);
  end
  fprintf(fid, '%s\n', lines{:});
  fclose(fid);
end
