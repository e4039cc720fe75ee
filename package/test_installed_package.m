function test_installed_package(tarball, prefix_dir, case_dir, tests_dir, version)
% Installs the package TARBALL with pkg into PREFIX_DIR (emptied first; the
% package lists live there too, so no other package is seen or touched),
% checks that the installed floodsum is the one that runs, runs
% tests/octave/test_floodsum.m on the cases in CASE_DIR against it, checks
% that the installed floodsum_tiled (with its compiled plan and private
% functions) gives floodsum's bits, that the installed
% floodsum_vertex_normals_and_areas gives its m-code's bits, that the
% installed floodsum_read_mesh reads a file, and uninstalls it. Fails with
% an error at the first check that does not hold.
  if isfolder(prefix_dir)
    confirm_recursive_rmdir(false);
    rmdir(prefix_dir, 's');
  end
  mkdir(prefix_dir);
  require(isempty(which('floodsum')), ...
          sprintf('floodsum is on the path before the install: %s', which('floodsum')));

  pkg('prefix', fullfile(prefix_dir, 'share'), fullfile(prefix_dir, 'arch'));
  pkg('local_list', fullfile(prefix_dir, 'local_packages'));
  pkg('global_list', fullfile(prefix_dir, 'global_packages'));
  % -local also for root, who would install globally; uninstall must match.
  pkg('install', '-local', tarball);

  installed = pkg('list');
  require(numel(installed) == 1 && strcmp(installed{1}.name, 'floodsum'), ...
          'pkg list does not show floodsum alone');
  require(strcmp(installed{1}.version, version), ...
          sprintf('installed version %s, VERSION says %s', installed{1}.version, version));

  pkg('load', 'floodsum');
  where = which('floodsum');
  require(strncmp(where, prefix_dir, numel(prefix_dir)) && ...
          ~isempty(regexp(where, 'floodsum\.mex$', 'once')), ...
          sprintf('floodsum resolves to %s, not the installed floodsum.mex', where));
  fprintf('which floodsum: %s\n', where);
  require(~isempty(strfind(help('floodsum'), sprintf('floodsum %s,', version))), ...
          'help floodsum does not show the version');
  % Every compiled function has its help text beside it.
  for name = {'floodsum', 'floodsum_tile_plan', 'floodsum_tile', 'floodsum_vertex_normals_and_areas', ...
              'floodsum_read_mesh'}
    [text, format] = get_help_text(name{1});
    require(strcmp(format, 'plain text') && strncmpi(strtrim(text), name{1}, numel(name{1})), ...
            sprintf('help %s does not show its help text (%s)', name{1}, format));
  end

  addpath(tests_dir);
  test_floodsum(case_dir);       % exits with status 1 if a check fails

  for name = {'floodsum_tile_plan', 'floodsum_tile'}
    where = which(name{1});
    require(strncmp(where, prefix_dir, numel(prefix_dir)) && ...
            ~isempty(regexp(where, [name{1} '\.mex$'], 'once')), ...
            sprintf('%s resolves to %s, not the installed .mex', name{1}, where));
  end
  require(~isempty(strfind(help('floodsum_tiled'), 'same bits')), ...
          'help floodsum_tiled does not show its help text');
  [x, y] = meshgrid(0:0.25:6, 0:0.25:5);
  vertices = [x(:)'; y(:)'; sin(x(:)')];
  triangles = delaunay(x(:), y(:))';
  normals = [zeros(2, numel(x)); ones(1, numel(x))];
  areas = 1 + mod(1:numel(x), 7) / 8;
  want = floodsum(vertices, triangles, normals, areas, 0.5, 0.8);
  for runner = {'serial', @(fun, tiles) cellfun(fun, tiles, 'UniformOutput', false)}
    got = floodsum_tiled(vertices, triangles, normals, areas, 0.5, 0.8, 'Tiles', 4, ...
                         'Runner', runner{1});
    require(isequal(typecast(got, 'uint64'), typecast(want, 'uint64')), ...
            'the installed floodsum_tiled does not give floodsum''s bits');
  end

  where = which('floodsum_vertex_normals_and_areas');
  require(strncmp(where, prefix_dir, numel(prefix_dir)) && ...
          ~isempty(regexp(where, 'floodsum_vertex_normals_and_areas\.mex$', 'once')), ...
          sprintf('floodsum_vertex_normals_and_areas resolves to %s, not the installed .mex', where));
  [got_normals, got_areas] = floodsum_vertex_normals_and_areas(vertices, triangles);
  [want_normals, want_areas] = reference_vertex_normals_and_areas(vertices, triangles);
  require(isequal(typecast(got_normals(:), 'uint64'), typecast(want_normals(:), 'uint64')) && ...
          isequal(typecast(got_areas, 'uint64'), typecast(want_areas, 'uint64')), ...
          'the installed floodsum_vertex_normals_and_areas does not give the m-code''s bits');

  where = which('floodsum_read_mesh');
  require(strncmp(where, prefix_dir, numel(prefix_dir)) && ...
          ~isempty(regexp(where, 'floodsum_read_mesh\.mex$', 'once')), ...
          sprintf('floodsum_read_mesh resolves to %s, not the installed .mex', where));
  file = [tempname() '.off'];
  fid = fopen(file, 'w');
  fprintf(fid, 'OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0.5\n4 0 1 2 3\n');
  fclose(fid);
  [got_vertices, got_triangles] = floodsum_read_mesh(file);
  delete(file);
  require(isequal(got_vertices, [0 1 1 0; 0 0 1 1; 0 0 0 0.5]) && ...
          isequal(got_triangles, int32([1 1; 2 3; 3 4])), ...
          'the installed floodsum_read_mesh does not read a square as two triangles');

  pkg('unload', 'floodsum');
  pkg('uninstall', '-local', 'floodsum');
  require(isempty(pkg('list')), 'floodsum is still listed after pkg uninstall');
  require(isempty(which('floodsum')), 'floodsum is still on the path after pkg uninstall');
  left = [dir(fullfile(prefix_dir, 'share', 'floodsum-*')); dir(fullfile(prefix_dir, 'arch', 'floodsum-*'))];
  require(isempty(left), 'pkg uninstall left files behind');
  disp('installed, tested and uninstalled');
end

function require(ok, what)
  if ~ok
    error('test_installed_package: %s', what);
  end
end
