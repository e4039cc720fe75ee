function results = run_processes(all_tiles, workers)
% The 'processes' runner of floodsum_tiled: WORKERS octave-cli processes on
% this machine (Octave on Linux or macOS: tile_options refuses it elsewhere,
% before any work), started here and given the tiles in turn (worker w computes
% tiles w, w + WORKERS, ...), each through floodsum_tile_sums with its share
% of this process's thread setting, with this process's path and folder.
% Each worker runs tile_worker.m on the job saved in a folder of its own,
% through which the tiles and their sums travel as files (tile_files names
% them); the workers' output (their tiles' progress lines) is shown here.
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
    job.path = path();
    job.folder = pwd();
    job.threads = max(1, floor(maxNumCompThreads() / workers));
    job.tiles_of = arrayfun(@(w) w:workers:count, 1:workers, 'UniformOutput', false);
    for k = 1:count
      job.files(k) = tile_files(folder, k);
      tile = all_tiles{k};
      save('-binary', job.files(k).tile, 'tile');
    end
    job_file = fullfile(folder, 'job.mat');
    save('-binary', job_file, '-struct', 'job');
    worker = fullfile(fileparts(mfilename('fullpath')), 'tile_worker.m');
    octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
    if ~exist(octave, 'file')
      octave = 'octave-cli';
    end
    % Each worker's output goes to a file of its own, which is shown here
    % line by line as it grows: the tiles' progress lines reach this
    % process's own output (the command window, evalc, the diary).
    logs = arrayfun(@(w) fullfile(folder, sprintf('output_%d.txt', w)), 1:workers, 'UniformOutput', false);
    shown = zeros(1, workers);
    for w = 1:workers
      pids(w) = system(sprintf('exec %s --no-gui --norc --no-history --quiet %s %s %d > %s 2>&1', ...
                               shell_quoted(octave), shell_quoted(worker), shell_quoted(job_file), w, ...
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
        shown(w) = show_new_lines(logs{w}, shown(w), pid == pids(w));
        if pid ~= pids(w)
          continue;
        end
        pids(w) = 0;
        for k = job.tiles_of{w}
          results{k} = tile_result(job.files(k), k, count, status);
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

% The files through which tile K travels: the tile, and its sums or its
% call's failure, as the worker (tile_worker) saves them.
function files = tile_files(folder, k)
  name = @(kind) fullfile(folder, sprintf('%s_%d.mat', kind, k));
  files = struct('tile', name('tile'), 'sums', name('sums'), 'failure', name('failure'));
end

% Tile K's sums, as its worker (which ended with STATUS) left them in FILES.
function sums = tile_result(files, k, count, status)
  if exist(files.failure, 'file')
    failure = load(files.failure);
    error(tile_failure(failure.identifier, failure.message, k, count));
  end
  if ~exist(files.sums, 'file')
    if WIFSIGNALED(status)
      how = sprintf('was ended by signal %d', WTERMSIG(status));
    else
      how = sprintf('ended with status %d', WEXITSTATUS(status));
    end
    error('floodsum:workerFailed', ...
          'The worker process computing tile %d of %d %s, without its sums.', k, count, how);
  end
  loaded = load(files.sums);
  sums = loaded.sums;
end
