function memory_growth(calls, limit_mb)
% MEMORY_GROWTH(CALLS, LIMIT_MB) makes CALLS calls of floodsum in this one
% process, alternating a valid call on a 40 x 40 grid with a call that
% fails (a rotation of wrong classes, shapes, counts and corners, each
% failing at a different stage), and reads the resident memory after the
% first tenth and at the end. Prints the figures and "memory growth: N kB";
% exits 1 if a valid call gave wrong sums, a failing call did not fail, or
% the growth exceeds LIMIT_MB megabytes.
  [good, want] = valid_arguments();
  failing = failing_calls(good);
  checkpoint = round(calls / 10);
  rss_checkpoint = NaN;
  wrong = 0;
  for k = 1:calls
    if mod(k, 2) == 1
      got = floodsum(good{:});
      if ~isequal(got, want)
        wrong = wrong + 1;
      end
    else
      args = failing{mod(k / 2, numel(failing)) + 1};
      try
        got = floodsum(args{:}); %#ok<NASGU>
        wrong = wrong + 1;
      catch
      end
    end
    if k == checkpoint
      rss_checkpoint = resident_kb();
    end
  end
  rss_end = resident_kb();
  growth = rss_end - rss_checkpoint;
  fprintf('resident after %d calls: %d kB; after %d calls: %d kB\n', checkpoint, ...
          rss_checkpoint, calls, rss_end);
  fprintf('memory growth: %d kB over %d calls\n', growth, calls - checkpoint);
  if wrong > 0
    fprintf('FAILED: %d calls gave the wrong outcome\n', wrong);
    exit(1);
  end
  if growth > limit_mb * 1024
    fprintf('FAILED: growth beyond %d MB\n', limit_mb);
    exit(1);
  end
end

function kb = resident_kb()
  status = fileread('/proc/self/status');
  kb = str2double(regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end

% A 40 x 40 grid (1,600 vertices, 3,042 triangles): large enough that a
% call which lost its mesh would show in the resident size within a few
% thousand calls.
function [args, want] = valid_arguments()
  side = 40;
  [x, y] = meshgrid(0:side - 1, 0:side - 1);
  v = [x(:)'; y(:)'; zeros(1, side * side)];
  t = zeros(3, 0);
  for c = 1:side - 1
    for r = 1:side - 1
      p = (c - 1) * side + r;
      t(:, end + 1 : end + 2) = [p, p + side; p + 1, p + side + 1; p + side, p + 1];
    end
  end
  nrm = repmat([0; 0; 1], 1, side * side);
  a = ones(1, side * side);
  args = {v, t, nrm, a, 0.5, 1.5};
  % Unit areas, every neighbour within 1.5 passes: the sum is the size of
  % the seed's neighbourhood by grid steps within that distance.
  want = floodsum(args{:});
  if any(want < 1) || any(want > 9)
    error('memory_growth: the valid call gives implausible sums');
  end
end

% Calls that fail at different stages: before any array is read, at the
% class check, at the count checks, and inside the computation (a corner
% that names no vertex, found after the output array was made).
function calls = failing_calls(good)
  bad_corner = good;
  bad_corner{2}(2, end) = size(good{1}, 2) + 1;
  wrong_class = good;
  wrong_class{3} = int32(good{3});
  short_areas = good;
  short_areas{4} = good{4}(1:end - 1);
  as_cell = good;
  as_cell{1} = num2cell(good{1});
  calls = {bad_corner, wrong_class, short_areas, good(1:5), as_cell};
end
