function octave_tiles_timing(module_dir, n)
% floodsum_tiled in octave-cli against one plain floodsum call on a
% row-major noisy grid of about n vertices, patches of about 30 vertices:
% the tiles' preparation and the serial runner against a one-thread call,
% the peak memory growth of each, and the processes runner with 4 workers (one
% thread each) against a call on one thread and on four. Every tiled
% result is checked bit for bit against the plain call's. Linux only (the
% peak is read from /proc/self/status).
%   octave-cli --eval "addpath('bench'); octave_tiles_timing('build/octave', 1e6)"
  addpath(module_dir);
  warning('off', 'Octave:maxNumCompThreads:no-effect');
  threads = maxNumCompThreads();
  [v, t, nrm, a] = grid(n);
  n = size(v, 2);
  dot_thresh = -2;
  max_dist = sqrt(30 / pi);
  serial_tiles = max(4, ceil(n / 1e6));

  maxNumCompThreads(1);
  [want, call_s, call_peak] = measured(@() floodsum(v, t, nrm, a, dot_thresh, max_dist));
  [plan, plan_s] = measured(@() floodsum_tile_plan(v, t, nrm, a, dot_thresh, max_dist, serial_tiles));
  held = sum(arrayfun(@(x) numel(x.vertex_ids), plan.tiles));
  clear plan;
  [tiles, tiles_s] = measured(@() floodsum_tiles(v, t, nrm, a, dot_thresh, max_dist, 'Tiles', serial_tiles));
  clear tiles;
  [got, serial_s, serial_peak] = measured(@() floodsum_tiled(v, t, nrm, a, dot_thresh, max_dist, ...
                                                            'Tiles', serial_tiles));
  check(got, want, 'serial');

  maxNumCompThreads(4);
  [~, call4_s] = measured(@() floodsum(v, t, nrm, a, dot_thresh, max_dist));
  parallel_tiles = 4 * ceil(max(4, ceil(n / 1e6)) / 4);
  parallel = @() floodsum_tiled(v, t, nrm, a, dot_thresh, max_dist, 'Runner', 'processes', ...
                                'Workers', 4, 'Tiles', parallel_tiles);
  [got, first_par_s] = measured(parallel);  % starts the worker processes
  check(got, want, 'processes');
  [got, par_s] = measured(parallel);
  check(got, want, 'processes');
  maxNumCompThreads(threads);

  fprintf('\nn = %d, %d tiles (serial), halo %.1f%% of the mesh\n', n, serial_tiles, 100 * (held / n - 1));
  fprintf('one call, 1 thread            %8.3f s  peak growth %6.1f B/vertex\n', call_s, call_peak / n);
  fprintf('floodsum_tile_plan, 1 thread  %8.3f s  %.3f of the call\n', plan_s, plan_s / call_s);
  fprintf('floodsum_tiles (plan + tiles) %8.3f s  %.3f of the call\n', tiles_s, tiles_s / call_s);
  fprintf('serial runner, 1 thread       %8.3f s  %.3f x the call, peak growth %6.1f B/vertex\n', ...
          serial_s, serial_s / call_s, serial_peak / n);
  fprintf('one call, 4 threads           %8.3f s\n', call4_s);
  fprintf('processes, 4 workers x 1      %8.3f s  %.2f x faster than 1 thread, %.2f x than 4 threads (%d tiles)\n', ...
          par_s, call_s / par_s, call4_s / par_s, parallel_tiles);
  fprintf('  the same, starting the workers %6.3f s\n', first_par_s);
end

% f()'s result, its time, and how far it raised the process's peak resident
% size above the resident size before it.
function [out, seconds, peak] = measured(f)
  fid = fopen('/proc/self/clear_refs', 'w');
  fprintf(fid, '5');
  fclose(fid);
  before = status_kb('VmRSS');
  start = tic;
  out = f();
  seconds = toc(start);
  peak = 1024 * (status_kb('VmHWM') - before);
end

function kb = status_kb(field)
  text = fileread('/proc/self/status');
  kb = str2double(regexp(text, [field ':\s*(\d+)'], 'tokens', 'once'){1});
end

function check(got, want, what)
  if ~isequal(typecast(got, 'uint64'), typecast(want, 'uint64'))
    error('octave_tiles_timing: the %s result differs from the plain call', what);
  end
end

% A noisy grid numbered row by row: spacing 1, in-plane jitter 0.3, heights
% within 0.2, normals tilted up to 0.3 from +z, two triangles per cell.
function [v, t, nrm, a] = grid(n)
  rand('state', 1);
  cols = round(sqrt(n));
  rows = round(n / cols);
  n = rows * cols;
  [x, y] = meshgrid(0:cols - 1, 0:rows - 1);
  x = x'; y = y';
  v = [x(:)' + 0.3 * (2 * rand(1, n) - 1); y(:)' + 0.3 * (2 * rand(1, n) - 1); 0.2 * (2 * rand(1, n) - 1)];
  id = reshape(1:n, cols, rows);
  v00 = id(1:end - 1, 1:end - 1); v10 = id(2:end, 1:end - 1);
  v01 = id(1:end - 1, 2:end); v11 = id(2:end, 2:end);
  t = [[v00(:)'; v10(:)'; v11(:)'], [v00(:)'; v11(:)'; v01(:)']];
  nrm = [0.3 * (2 * rand(2, n) - 1); ones(1, n)];
  nrm = nrm ./ repmat(sqrt(sum(nrm .^ 2, 1)), 3, 1);
  a = 0.25 + 1.5 * rand(1, n);
end
