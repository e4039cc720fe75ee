function test_vertex_normals_and_areas()
% floodsum_vertex_normals_and_areas in the host: bit for bit against the
% m-code of reference_vertex_normals_and_areas on the bunny, subdivided and
% shuffled, with one thread and with all; every class it takes against the
% double() copies; bad corners and the call checks with floodsum's
% identifiers and messages. Prints "N passed, M failed" and exits non-zero
% on a failure.
  here = fileparts(mfilename('fullpath'));
  name = 'floodsum_vertex_normals_and_areas';
  refused = @(id, message, varargin) expect_error(@floodsum_vertex_normals_and_areas, 2, id, message, ...
                                                 varargin{:});

  % The bunny as scanned, subdivided (a grid-like numbering), and both
  % shuffled; the last with repeated corners, zero-area triangles and
  % isolated vertices added.
  [v, t] = floodsum_read_mesh(fullfile(here, '..', '..', 'matlab', 'examples', 'bunny.off'));
  t = double(t);
  meshes = {'bunny', v, t};
  [sv, st] = subdivide_mesh(v, t);
  [sv, st] = subdivide_mesh(sv, st);
  meshes(end + 1, :) = {'bunny subdivided twice', sv, st};
  [hv, ht] = shuffle_mesh(sv, st, zeros(3, size(sv, 2)), zeros(1, size(sv, 2)), 4);
  meshes(end + 1, :) = {'bunny subdivided twice, shuffled', hv, ht};
  n = size(v, 2);
  uv = [v, v(:, 1:5), [7; 7; 7]];
  ut = [t(:, 1:100), [1; 1; 2], [3; 4; 3], [n + 1; n + 2; n + 3], t(:, 101:end), [5; 5; 5]];
  [uv, ut] = shuffle_mesh(uv, ut, zeros(3, n + 6), zeros(1, n + 6), 5);
  meshes(end + 1, :) = {'bunny with repeats and isolated vertices, shuffled', uv, ut};
  threads = maxNumCompThreads();
  warning('off', 'Octave:maxNumCompThreads:no-effect', 'local');  % the function does read it
  for k = 1:size(meshes, 1)
    [label, mv, mt] = meshes{k, :};
    [want_normals, want_areas] = reference_vertex_normals_and_areas(mv, mt);
    for count = unique([1, threads])
      maxNumCompThreads(count);
      [normals, areas] = floodsum_vertex_normals_and_areas(mv, mt);
      same_bits(normals, want_normals, sprintf('%s, %d threads: normals', label, count));
      same_bits(areas, want_areas, sprintf('%s, %d threads: areas', label, count));
    end
  end
  maxNumCompThreads(threads);
  normals = floodsum_vertex_normals_and_areas(v, t);  % one output
  same_bits(normals, reference_vertex_normals_and_areas(v, t), 'normals alone');

  % Single positions give the bits of their double() copies, integer
  % corners of every class those of double corners.
  [want_normals, want_areas] = floodsum_vertex_normals_and_areas(double(single(v)), t);
  [normals, areas] = floodsum_vertex_normals_and_areas(single(v), t);
  same_bits(normals, want_normals, 'single positions: normals');
  same_bits(areas, want_areas, 'single positions: areas');
  [want_normals, want_areas] = floodsum_vertex_normals_and_areas(v, t);
  classes = {'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
  for k = 1:numel(classes)
    [normals, areas] = floodsum_vertex_normals_and_areas(v, cast(t, classes{k}));
    same_bits(normals, want_normals, sprintf('%s corners: normals', classes{k}));
    same_bits(areas, want_areas, sprintf('%s corners: areas', classes{k}));
  end
  small = [0 1 0 1; 0 0 1 1; 0 0 0 0];
  for kind = {'int8', 'uint8'}
    [normals, areas] = floodsum_vertex_normals_and_areas(small, cast([1 2; 2 4; 3 3], kind{1}));
    check(isequal(normals, repmat([0; 0; 1], 1, 4)) && isequal(areas, [1 2 2 1] / 6), ...
          sprintf('%s corners on two triangles', kind{1}));
  end
  [normals, areas] = floodsum_vertex_normals_and_areas(small, zeros(3, 0));
  check(isequal(normals, zeros(3, 4)) && isequal(areas, zeros(1, 4)), 'no triangles');
  [normals, areas] = floodsum_vertex_normals_and_areas(small, []);
  check(isequal(size(normals), [3 4]) && isequal(size(areas), [1 4]), 'triangles []');
  [normals, areas] = floodsum_vertex_normals_and_areas(zeros(3, 0), zeros(3, 0));
  check(isequal(size(normals), [3 0]) && isequal(size(areas), [1 0]), 'empty mesh');

  % Corners that name no vertex, in every class, fail; the host carries on.
  for corner = [0, 5, NaN, Inf, -Inf, 1e300, -0.5]
    refused('floodsum:badCorner', 'invalid vector<T> subscript', small, [1; 2; corner]);
  end
  for kind = {'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'}
    refused('floodsum:badCorner', 'invalid vector<T> subscript', small, ...
                 cast([1; 2; 0], kind{1}));
    refused('floodsum:badCorner', 'invalid vector<T> subscript', small, ...
                 cast([1; 2; 5], kind{1}));
  end
  check(isequal(floodsum_vertex_normals_and_areas(small, [1; 2; 4.9]), ...
                [zeros(2, 4); 1 1 0 1]), 'alive after errors');

  % The call checks of floodsum's vertices and triangles, in their order.
  usage = ['Usage: [normals, areas] = floodsum_vertex_normals_and_areas(vertices, ' ...
           'triangles).'];
  refused('floodsum:usage', usage, small);
  refused('floodsum:usage', usage, small, [1; 2; 3], 1);
  try
    [a, b, c] = floodsum_vertex_normals_and_areas(small, [1; 2; 3]); %#ok<ASGLU>
    check(false, 'three outputs: no error');
  catch err
    check(strcmp(err.identifier, 'floodsum:usage'), 'three outputs');
  end
  refused('floodsum:transposedVertices', ...
               'It seems like you only have 3 vertices. Please try to transpose the input matrix.', ...
               eye(3), [1; 2; 3]);
  refused('floodsum:transposedTriangles', ...
               'It seems like you only have 3 triangles. Please try to transpose the input matrix.', ...
               small, [1 2 3; 2 3 4; 3 4 1]);
  values_message = 'Argument ''vertices'' must be a real, full double or single array.';
  corners_message = ['Argument ''triangles'' must be a real, full double or integer array ' ...
                     '(int8 to uint64).'];
  refused('floodsum:argumentClass', values_message, small ~= 0, [1; 2; 3]);
  refused('floodsum:argumentClass', values_message, sparse(small), [1; 2; 3]);
  refused('floodsum:argumentClass', values_message, int32(small), [1; 2; 3]);
  refused('floodsum:argumentClass', values_message, small * 1i, [1; 2; 3]);
  refused('floodsum:argumentClass', corners_message, small, single([1; 2; 3]));
  refused('floodsum:argumentClass', corners_message, small, true(3, 1));
  refused('floodsum:argumentClass', corners_message, small, {1; 2; 3});
  refused('floodsum:vertexRows', ...
               'Argument ''vertices'' must be 3 x N: one column (x, y, z) per vertex.', ...
               small(1:2, :), [1; 2; 3]);
  refused('floodsum:triangleRows', ...
               ['Argument ''triangles'' must be 3 x M: one column of three one-based vertex ' ...
                'numbers per triangle.'], small, [1; 2]);

  % The help text sits beside the compiled function.
  check(~isempty(strfind(help(name), 'Unit normal and area')), 'help text');

  test_summary();
end
