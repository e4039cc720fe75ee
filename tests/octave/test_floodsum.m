function test_floodsum(case_dir)
% Runs floodsum in the host on generated cases (sums compared bit for bit
% with the plain flood's, written by write_cases) and on the call checks.
% Prints one line "N passed, M failed" and exits non-zero on a failure.
  refused = @(id, message, varargin) expect_error(@floodsum, 1, id, message, varargin{:});

  % Differential cases, with one thread and with all of them.
  files = dir(fullfile(case_dir, 'case_*.bin'));
  check(numel(files) > 0, 'no case files');
  threads = maxNumCompThreads();
  warning('off', 'Octave:maxNumCompThreads:no-effect', 'local');  % floodsum does read it
  for k = 1:numel(files)
    fid = fopen(fullfile(case_dir, files(k).name), 'r', 'ieee-le');
    data = fread(fid, Inf, 'double')';
    fclose(fid);
    n = data(1); m = data(2); dot_thresh = data(3); max_dist = data(4);
    parts = cumsum([4, 3 * n, 3 * m, 3 * n, n, n]);
    vertices = reshape(data(parts(1) + 1:parts(2)), 3, n);
    triangles = reshape(data(parts(2) + 1:parts(3)), 3, m);
    normals = reshape(data(parts(3) + 1:parts(4)), 3, n);
    areas = data(parts(4) + 1:parts(5));
    expected = data(parts(5) + 1:parts(6));
    for t = [1, threads]
      maxNumCompThreads(t);
      got = floodsum(vertices, triangles, normals, areas, dot_thresh, max_dist);
      check(isequal(size(got), [1, n]) && isa(got, 'double') && isreal(got), ...
            sprintf('%s: shape or class', files(k).name));
      check(isequal(typecast(got, 'uint64'), typecast(expected, 'uint64')), ...
            sprintf('%s with %d threads: sums differ from the plain flood', files(k).name, t));
    end
  end
  maxNumCompThreads(threads);

  % A valid call of four vertices and no triangles; thresholds take their
  % first element; areas may be a column.
  v = [0 1 0 1; 0 0 1 1; 0 0 0 0];
  nrm = repmat([0; 0; 1], 1, 4);
  check(isequal(floodsum(v, zeros(3, 0), nrm, [1 2 3 4], 0, 1), [1 2 3 4]), 'no triangles');
  got = floodsum(v, [1 2; 2 4; 3 3], nrm, [1; 2; 3; 4], [0.5 7], [1.2; -1]);
  check(isequal(got, [6 7 8 9]), sprintf('two triangles: %s', mat2str(got)));
  check(isequal(size(floodsum(zeros(3, 0), zeros(3, 0), zeros(3, 0), [], 0, 1)), [1 0]), 'empty');

  % The call checks, in their order, with their messages.
  usage = 'Usage: areas = floodsum(vertices, triangles, normals, areas, dot_thresh, max_dist).';
  try
    floodsum(v, zeros(3, 0), nrm, [1 2 3 4], 0, 1);
    check(false, 'no output asked: no error');
  catch err
    check(strcmp(err.message, ['floodsum: ' usage]), 'no output asked');
  end
  refused('floodsum:usage', usage, v, zeros(3, 0), nrm, [1 2 3 4], 0);
  refused('floodsum:transposedVertices', ...
               'It seems like you only have 3 vertices. Please try to transpose the input matrix.', ...
               eye(3), [1; 2; 3], eye(3), [1 1 1], 0, 1);
  refused('floodsum:transposedTriangles', ...
               'It seems like you only have 3 triangles. Please try to transpose the input matrix.', ...
               v, [1 2 3; 2 3 4; 3 4 1], nrm, [1 2 3 4], 0, 1);
  refused('floodsum:normalCount', 'Each point must be given a normal.', ...
               v, zeros(3, 0), nrm', [1 2 3 4], 0, 1);
  refused('floodsum:transposedNormals', ...
               'It seems like you only have 3 normals. Please try to transpose the input matrix.', ...
               v, zeros(3, 0), [nrm; 1 1 1 1], [1 2 3 4], 0, 1);
  values_message = 'Argument ''%s'' must be a real, full double or single array.';
  refused('floodsum:argumentClass', sprintf(values_message, 'vertices'), ...
               v ~= 0, zeros(3, 0), nrm, [1 2 3 4], 0, 1);
  refused('floodsum:argumentClass', sprintf(values_message, 'normals'), ...
               v, zeros(3, 0), sparse(nrm), [1 2 3 4], 0, 1);
  refused('floodsum:argumentClass', sprintf(values_message, 'areas'), ...
               v, zeros(3, 0), nrm, int32([1 2 3 4]), 0, 1);
  refused('floodsum:argumentClass', sprintf(values_message, 'max_dist'), ...
               v, zeros(3, 0), nrm, [1 2 3 4], 0, 1i);
  refused('floodsum:argumentClass', sprintf(values_message, 'dot_thresh'), ...
               v, zeros(3, 0), nrm, [1 2 3 4], {0}, 1);
  corners_message = ['Argument ''triangles'' must be a real, full double or integer array ' ...
                     '(int8 to uint64).'];
  refused('floodsum:argumentClass', corners_message, v, single([1; 2; 3]), nrm, ...
               [1 2 3 4], 0, 1);
  refused('floodsum:argumentClass', corners_message, v, ['a'; 'b'; 'c'], nrm, ...
               [1 2 3 4], 0, 1);
  refused('floodsum:argumentClass', corners_message, v, true(3, 1), nrm, [1 2 3 4], 0, 1);
  refused('floodsum:vertexRows', ...
               'Argument ''vertices'' must be 3 x N: one column (x, y, z) per vertex.', ...
               v(1:2, :), zeros(3, 0), nrm, [1 2 3 4], 0, 1);
  refused('floodsum:areaCount', ...
               'Argument ''areas'' must hold one value per vertex: 4 values, not 3.', ...
               v, zeros(3, 0), nrm, [1 2 3], 0, 1);
  refused('floodsum:emptyThreshold', ...
               'Argument ''dot_thresh'' must not be empty: give one number.', ...
               v, zeros(3, 0), nrm, [1 2 3 4], [], 1);

  % Integer corners of every class and single values give exactly the sums
  % of the same call on double() copies of every argument.
  fid = fopen(fullfile(case_dir, files(1).name), 'r', 'ieee-le');
  data = fread(fid, Inf, 'double')';
  fclose(fid);
  n = data(1); m = data(2);
  parts = cumsum([4, 3 * n, 3 * m, 3 * n, n]);
  sv = single(reshape(data(parts(1) + 1:parts(2)), 3, n));
  tri = reshape(data(parts(2) + 1:parts(3)), 3, m);
  sn = single(reshape(data(parts(3) + 1:parts(4)), 3, n));
  sa = single(data(parts(4) + 1:parts(5)));
  sd = single(0.9); sm = single(2.5);
  want = floodsum(double(sv), tri, double(sn), double(sa), double(sd), double(sm));
  got = floodsum(sv, tri, sn, sa, sd, sm);
  check(isequal(typecast(got, 'uint64'), typecast(want, 'uint64')), 'single values');
  classes = {'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
  for k = 1:numel(classes)
    corners = cast(tri, classes{k});
    if n > double(intmax(classes{k}))
      continue;  % the mesh has more vertices than the class can number
    end
    got = floodsum(sv, corners, sn, sa, sd, sm);
    check(isequal(typecast(got, 'uint64'), typecast(want, 'uint64')), ...
          sprintf('%s corners', classes{k}));
    corners(2, 1) = 0;
    refused('floodsum:badCorner', 'invalid vector<T> subscript', sv, corners, sn, sa, sd, sm);
  end

  % Corners that name no vertex fail, and the host carries on.
  for corner = [0, 5, NaN, Inf, -Inf, 1e300, -0.5]
    refused('floodsum:badCorner', 'invalid vector<T> subscript', ...
                 v, [1; 2; corner], nrm, [1 2 3 4], 0, 1);
  end
  check(isequal(floodsum(v, [1; 2; 4.9], nrm, [1 2 3 4], 0, 2), [7 7 3 7]), 'alive after errors');

  % The progress lines go through Octave's own output: evalc returns exactly
  % them and the diary records them, for every class of every argument.
  n = 2500;
  lines = sprintf('%g%%\n', (0:1000:n - 1) * 100 / n);
  check(strcmp(lines, sprintf('0%%\n40%%\n80%%\n')), 'the progress lines expected');
  v = [mod(0:n - 1, 50); floor((0:n - 1) / 50); zeros(1, n)];
  corners = reshape(1:99, 3, 33);
  value_classes = {'double', 'single'};
  corner_classes = [{'double'}, classes];
  for i = 1:numel(value_classes)
    for k = 1:numel(corner_classes)
      as = @(x) cast(x, value_classes{i});
      args = {as(v), cast(corners, corner_classes{k}), as(repmat([0; 0; 1], 1, n)), ...
              as(ones(1, n)), as(0.5), as(1.5)};
      [text, diary_text, got] = progress_of(args);
      what = sprintf('progress of %s values, %s corners', value_classes{i}, corner_classes{k});
      check(strcmp(text, lines), sprintf('%s in evalc: "%s"', what, text));
      check(strcmp(diary_text, lines), sprintf('%s in the diary: "%s"', what, diary_text));
      check(isequal(size(got), [1, n]), [what ': the result']);
    end
  end
  [text, diary_text] = progress_of({zeros(3, 0), zeros(3, 0), zeros(3, 0), [], 0, 1});
  check(isempty(text) && isempty(diary_text), 'no progress line for an empty mesh');

  % Writing and flushing the progress lines leaves the caller's workspace
  % as it was: ans keeps its value.
  calls = {'got = floodsum(args{:});', 'got = floodsum_tile(args{:});'};
  for k = 1:numel(calls)
    ans = 42;
    text = evalc(calls{k});
    check(strcmp(text, lines) && isequal(ans, 42), ...
          sprintf('%s: ans is %s after the lines "%s"', calls{k}, mat2str(ans), text));
  end

  % The help text sits beside the compiled function.
  text = help('floodsum');
  check(~isempty(strfind(text, 'Summed vertex area')), 'help text');

  test_summary();
end

% What floodsum(ARGS{:}) prints, as evalc returns it and as the diary
% records it, and its result.
function [text, diary_text, got] = progress_of(args)
  text = evalc('got = floodsum(args{:});');
  file = [tempname() '.diary'];
  diary(file);
  got = floodsum(args{:});
  diary('off');
  diary_text = fileread(file);
  delete(file);
end
