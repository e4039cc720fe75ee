function octave_timing(case_dir)
%OCTAVE_TIMING  Time floodsum in Octave against the same call in C++.
%   OCTAVE_TIMING(CASE_DIR) reads the cases floodsum_bench_cases wrote to
%   CASE_DIR (generated grids and the subdivided bunny, each with the C++
%   time of the whole call on all hardware threads and the sums it gave),
%   calls floodsum on
%   each five times, checks that the sums have the same bits, and prints
%   per case the fastest Octave call, the C++ call and their ratio: what the
%   host adds. The report goes to standard error, since floodsum writes its
%   progress lines on standard output. Run it through bench/octave_timing.sh.

  files = dir(fullfile(case_dir, 'case_*.bin'));
  if isempty(files)
    error('octave_timing:noCases', 'no case files in %s', case_dir);
  end
  fprintf(stderr, 'maxNumCompThreads = %d\n', maxNumCompThreads());
  fprintf(stderr, '%-22s %10s %6s %8s %12s %12s %12s %8s %s\n', 'case', 'n', 'patch', ...
          'threads', 'octave_s', 'cpp_s', 'cpp_prep_s', 'ratio', 'bits');
  all_same = true;
  for k = 1:numel(files)
    c = read_case(fullfile(case_dir, files(k).name));
    octave_s = Inf;
    for call = 1:5
      start = tic();
      result = floodsum(c.vertices, c.triangles, c.normals, c.areas, c.dot_thresh, c.max_dist);
      octave_s = min(octave_s, toc(start));
    end
    same = isequal(size(result), [1, c.n]) && ...
           isequal(typecast(result(:), 'uint64'), typecast(c.sums(:), 'uint64'));
    all_same = all_same && same;
    cpp_s = c.prepare_s + c.compute_s;
    if same
      verdict = 'identical';
    else
      verdict = 'DIFFERENT';
    end
    fprintf(stderr, '%-22s %10d %6d %8d %12.4f %12.4f %12.4f %8.3f %s\n', files(k).name, c.n, ...
            c.patch, c.threads, octave_s, cpp_s, c.prepare_s, octave_s / cpp_s, verdict);
  end
  if ~all_same
    error('octave_timing:different', 'floodsum in Octave and the C++ call disagree');
  end
end

function c = read_case(path)
  fid = fopen(path, 'r', 'ieee-le');
  if fid < 0
    error('octave_timing:open', 'cannot open %s', path);
  end
  data = fread(fid, Inf, 'double');
  fclose(fid);
  c.n = data(1);
  c.m = data(2);
  c.dot_thresh = data(3);
  c.max_dist = data(4);
  c.threads = data(5);
  c.patch = data(6);
  c.prepare_s = data(7);
  c.compute_s = data(8);
  at = 8;
  [c.vertices, at] = take(data, at, 3, c.n);
  [c.triangles, at] = take(data, at, 3, c.m);
  [c.normals, at] = take(data, at, 3, c.n);
  [c.areas, at] = take(data, at, 1, c.n);
  [c.sums, at] = take(data, at, 1, c.n);
  if at ~= numel(data)
    error('octave_timing:size', '%s is not a case file', path);
  end
end

function [block, at] = take(data, at, rows, cols)
  block = reshape(data(at + 1:at + rows * cols), rows, cols);
  at = at + rows * cols;
end
