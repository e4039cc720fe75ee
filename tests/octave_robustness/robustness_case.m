function robustness_case(name)
% ROBUSTNESS_CASE(NAME) calls floodsum once with the hostile arguments of
% case NAME and checks the outcome: an error with a floodsum identifier and
% a clear message, or, where the arguments are valid, the right sums. Then
% it makes one valid call, to show the session is still sound. Prints
% "PASS <name>" or "FAIL <name>: <why>" and exits 1 on a failure; a crash
% shows as the exit status of the process.
% ROBUSTNESS_CASE('list') prints the name of every case, one a line.
  cases = all_cases();
  if strcmp(name, 'list')
    fprintf('%s\n', cases.name);
    return;
  end
  c = cases(strcmp({cases.name}, name));
  if numel(c) ~= 1
    fail(name, 'no such case');
  end
  fflush(stdout);

  why = run_case(c);
  if isempty(why)
    [args, want] = base_call();
    got = floodsum(args{:});
    if ~isequal(got, want)
      why = 'the valid call after the case gave wrong sums';
    end
  end
  if ~isempty(why)
    fail(name, why);
  end
  fprintf('PASS %s\n', name);
end

function fail(name, why)
  fprintf('FAIL %s: %s\n', name, why);
  exit(1);
end

% Empty when the outcome is the expected one, else what went wrong.
function why = run_case(c)
  why = '';
  try
    switch c.nargout
      case 0
        floodsum(c.args{:});
      case 1
        got = floodsum(c.args{:});
      otherwise
        [got, extra] = floodsum(c.args{:}); %#ok<ASGLU>
    end
  catch err
    if ~strcmp(c.expect, 'error')
      why = sprintf('unexpected error %s: %s', err.identifier, err.message);
    elseif isempty(regexp(err.identifier, '^floodsum:\w+$', 'once'))
      why = sprintf('identifier "%s" is not a floodsum one', err.identifier);
    elseif strcmp(err.identifier, 'floodsum:internal')
      why = sprintf('reported as an internal failure: %s', err.message);
    elseif isempty(regexp(err.message, c.pattern, 'once'))
      why = sprintf('message "%s" does not match "%s"', err.message, c.pattern);
    end
    return;
  end
  if strcmp(c.expect, 'error')
    why = 'no error';
  elseif ~isa(got, 'double') || ~isreal(got) || issparse(got) || ~isequal(size(got), size(c.value))
    why = sprintf('result is %s %s, wanted double %s', class(got), mat2str(size(got)), ...
                  mat2str(size(c.value)));
  elseif ~isequal(got, c.value)
    why = sprintf('sums %s, wanted %s', mat2str(got), mat2str(c.value));
  end
end

% Six vertices on a 3 x 2 grid, four triangles, normals along z except one
% tilted vertex, areas that are powers of two (so that every sum names its
% patch exactly and no order of addition can change it).
function [args, want] = base_call()
  v = [0 1 2 0 1 2; 0 0 0 1 1 1; 0 0 0 0 0 0];
  t = [1 2 4; 2 5 4; 2 3 5; 3 6 5]';
  nrm = [0 0 0 0 0 0; 0 0 0.6 0 0 0; 1 1 0.8 1 1 1];
  a = [1 2 4 8 16 32];
  args = {v, t, nrm, a, 0.85, 1.5};
  want = reference_flood(args{:});
end

% The patch sums by the rule itself: breadth-first from every seed over
% mesh edges, neighbours ascending, admitting a vertex whose squared
% distance from the seed is not above max_dist^2 and whose normal's dot
% product with the seed's is above dot_thresh.
function out = reference_flood(v, t, nrm, a, dot_thresh, max_dist)
  n = size(v, 2);
  t = fix(t - 1) + 1;
  neighbours = cell(1, n);
  for k = 1:size(t, 2)
    for c = t(:, k)'
      neighbours{c} = [neighbours{c}, t(:, k)'];
    end
  end
  r2 = max_dist(1) ^ 2;
  out = zeros(1, n);
  for s = 1:n
    seen = false(1, n);
    seen(s) = true;
    queue = s;
    head = 1;
    while head <= numel(queue)
      u = queue(head);
      head = head + 1;
      out(s) = a(u) + out(s);
      for w = unique(neighbours{u})
        if seen(w)
          continue;
        end
        seen(w) = true;
        d = v(:, s) - v(:, w);
        d2 = (d(1) * d(1) + d(2) * d(2)) + d(3) * d(3);
        dp = (nrm(2, w) * nrm(2, s) + nrm(1, w) * nrm(1, s)) + nrm(3, w) * nrm(3, s);
        if ~(d2 > r2) && dp > dot_thresh(1)
          queue(end + 1) = w; %#ok<AGROW>
        end
      end
    end
  end
end

function y = as_kind(x, kind)
  switch kind
    case 'single',  y = single(x);
    case 'int32',   y = int32(x);
    case 'uint32',  y = uint32(abs(x));
    case 'logical', y = x ~= 0;
    case 'char',    y = char(48 + round(abs(x)));
    case 'cell',    y = num2cell(x);
    case 'struct',  y = repmat(struct('value', 0), size(x));
    case 'complex', y = complex(x, ones(size(x)));
    case 'sparse',  y = sparse(x);
    case 'empty',   y = [];
    case 'scalar',  y = 1;
  end
end

function c = make_case(name, args, expect, pattern_or_value, nout)
  if nargin < 5
    nout = 1;
  end
  c.name = name;
  c.args = args;
  c.nargout = nout;
  c.expect = expect;
  c.pattern = '';
  c.value = [];
  if strcmp(expect, 'error')
    c.pattern = pattern_or_value;
  else
    c.value = pattern_or_value;
  end
end

% Each case: a name, the arguments, and the expected outcome.
function cases = all_cases()
  [base, want] = base_call();
  names = {'vertices', 'triangles', 'normals', 'areas', 'dot_thresh', 'max_dist'};
  cases = struct('name', {}, 'args', {}, 'nargout', {}, 'expect', {}, 'pattern', {}, 'value', {});

  % Every argument in every other class. Integer corners and single values
  % give the sums of their double copies; any other class is refused with a
  % message that names the argument.
  kinds = {'single', 'int32', 'uint32', 'logical', 'char', 'cell', 'struct', 'complex', 'sparse'};
  for i = 1:6
    for k = 1:numel(kinds)
      args = base;
      args{i} = as_kind(base{i}, kinds{k});
      name = sprintf('%s_%s', names{i}, kinds{k});
      if (i == 2 && any(strcmp(kinds{k}, {'int32', 'uint32'}))) || ...
         (i ~= 2 && strcmp(kinds{k}, 'single'))
        copies = args;
        copies{i} = double(args{i});
        cases(end + 1) = make_case(name, args, 'value', reference_flood(copies{:}));
      else
        cases(end + 1) = make_case(name, args, 'error', names{i});
      end
    end
  end

  % Empty arguments, and scalars where a matrix belongs. No triangles at
  % all is valid: every sum is then the vertex's own area.
  empty_expect = {{'error', 'normal'}, {'value', base{4}}, {'error', 'normal'}, ...
                  {'error', 'areas'}, {'error', 'dot_thresh'}, {'error', 'max_dist'}};
  scalar_expect = {{'error', 'normal'}, {'error', 'triangles'}, {'error', 'normal'}, ...
                   {'error', 'areas'}};
  for i = 1:6
    args = base;
    args{i} = [];
    cases(end + 1) = make_case([names{i} '_empty'], args, empty_expect{i}{:});
    if i <= 4
      args{i} = 1;
      cases(end + 1) = make_case([names{i} '_scalar'], args, scalar_expect{i}{:});
    end
  end

  % Two or four rows.
  row_pattern = {'vertices', 'triangles', 'normals'};
  for i = 1:3
    args = base;
    args{i} = base{i}(1:2, :);
    cases(end + 1) = make_case([names{i} '_two_rows'], args, 'error', row_pattern{i});
    args{i} = [base{i}; base{i}(1, :)];
    cases(end + 1) = make_case([names{i} '_four_rows'], args, 'error', row_pattern{i});
  end

  % Areas one short and one long; as a column they are valid.
  args = base; args{4} = base{4}(1:end - 1);
  cases(end + 1) = make_case('areas_one_short', args, 'error', 'areas');
  args = base; args{4} = [base{4}, 64];
  cases(end + 1) = make_case('areas_one_long', args, 'error', 'areas');
  args = base; args{4} = base{4}';
  cases(end + 1) = make_case('areas_column', args, 'value', want);

  % Corners that name no vertex, and fractions that do.
  bad = {'0', 0; 'n_plus_1', 7; 'nan', NaN; 'inf', Inf; 'minus_inf', -Inf; ...
         '1e300', 1e300; 'minus_half', -0.5; 'minus_one', -1; 'two_to_32', 2^32 + 1};
  for k = 1:size(bad, 1)
    args = base;
    args{2}(3, 2) = bad{k, 2};
    cases(end + 1) = make_case(['corner_' bad{k, 1}], args, 'error', 'subscript');
  end
  for value = [0.5, 2.7, 6.999]
    args = base;
    args{2}(1, 1) = value;
    cases(end + 1) = make_case(sprintf('corner_%g', value), args, 'value', ...
                               reference_flood(args{:}));
  end

  % Thresholds that are not numbers or infinite are valid.
  special = {'nan', NaN; 'inf', Inf; 'minus_inf', -Inf};
  for i = 5:6
    for k = 1:size(special, 1)
      args = base;
      args{i} = special{k, 2};
      cases(end + 1) = make_case([names{i} '_' special{k, 1}], args, 'value', ...
                                 reference_flood(args{:}));
    end
    args = base;
    args{i} = [base{i}, 9; -9, 9];  % only the first element counts
    cases(end + 1) = make_case([names{i} '_matrix'], args, 'value', want);
  end

  % Wrong numbers of arguments and of outputs.
  cases(end + 1) = make_case('five_inputs', base(1:5), 'error', 'Usage');
  cases(end + 1) = make_case('seven_inputs', [base, {1}], 'error', 'Usage');
  cases(end + 1) = make_case('no_inputs', {}, 'error', 'Usage');
  cases(end + 1) = make_case('no_output', base, 'error', 'Usage', 0);
  cases(end + 1) = make_case('two_outputs', base, 'error', 'Usage', 2);
end
