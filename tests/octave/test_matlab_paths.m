function test_matlab_paths(source_root, built_dir)
% The MATLAB-only paths of build_floodsum, floodsum_tiled and their private
% functions, run in Octave on stand-ins for MATLAB's functions
% (matlab_stand_in/: mex with mex.getCompilerConfigurations, gcp and the
% parallel pools and profile, maxNumCompThreads, and floodsum's own
% host_platform, which says which host and platform to act as). They run in
% a copy of the toolbox folder, SOURCE_ROOT/matlab with the compiled
% functions of BUILT_DIR, whose private/host_platform.m is the stand-in.
% Prints "N passed, M failed" and exits non-zero on a failure.

  global stand_in
  stand_in_dir = fullfile(fileparts(mfilename('fullpath')), 'matlab_stand_in');
  [root, core] = toolbox_copy(source_root);
  copyfile(fullfile(built_dir, '*.mex'), fullfile(root, 'matlab'));
  toolbox = fullfile(root, 'matlab');
  warning('off', 'Octave:shadowed-function');
  addpath(toolbox, stand_in_dir, fullfile(stand_in_dir, 'pct'));
  here = pwd();

  % build_floodsum with each compiler MATLAB's option files describe: the
  % test module first, then the core's sources, compiled once (mex -c, one
  % call a folder, into a temporary folder removed after), then each
  % function linked from its entry file and those objects, all with the
  % same options; the libraries only where mex links. MinGW links libut
  % by its path in MATLAB's folder (reset_stand_in's).
  entries = {'floodsum', 'floodsum_tile_plan', 'floodsum_tile', 'floodsum_vertex_normals_and_areas', ...
             'floodsum_read_mesh'};
  api = {'-R2017b', '-O'};
  lut = {'-lut'};
  libut = {'/opt/MATLAB/R2020a/extern/lib/win64/mingw64/libut.lib'};
  gnu = {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -pthread', 'CXXOPTIMFLAGS=-O3 -DNDEBUG'};
  linux = [gnu, {'LDFLAGS=$LDFLAGS -pthread -static-libstdc++', ...
                 'LINKLIBS=-Wl,-Bstatic -lstdc++ -Wl,-Bdynamic -Wl,--as-needed $LINKLIBS'}];
  mac = {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -pthread -mmacosx-version-min=10.14', ...
         'CXXOPTIMFLAGS=-O3 -DNDEBUG', 'LDFLAGS=$LDFLAGS -pthread -mmacosx-version-min=10.14'};
  msvc = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise', 'OPTIMFLAGS=/O2 /DNDEBUG'};
  mingw = {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off', 'CXXOPTIMFLAGS=-O3 -DNDEBUG', ...
           'LDFLAGS=$LDFLAGS -static'};
  configs = compiler_configurations();
  % platform, configuration, the libraries, the build variables
  builds = {
    'linux',   'g++ R2018a',       lut,   linux
    'linux',   'g++ R2021a',       lut,   linux
    'mac',     'Xcode Clang++',    lut,   mac
    'windows', 'MSVC 2017',        lut,   msvc
    'windows', 'MSVC 2019',        lut,   msvc
    'windows', 'MSVC 2022',        lut,   msvc
    'windows', 'MinGW-w64 8.1',    libut, mingw
    'windows', 'MinGW-w64 R2024a', libut, mingw
  };
  folders = unique(cellfun(@fileparts, core, 'UniformOutput', false), 'stable');
  out_dir = fullfile(root, 'out');
  for i = 1:size(builds, 1)
    [platform, name, libraries, variables] = builds{i, :};
    [message, calls] = matlab_build(platform, configs(name), '', out_dir);
    what = sprintf('%s on %s', name, platform);
    wanted_calls = 1 + numel(folders) + numel(entries);
    check(isempty(message) && numel(calls) == wanted_calls, sprintf('%s: "%s", %d builds', what, message, numel(calls)));
    if numel(calls) ~= wanted_calls
      continue;
    end
    link = [api, libraries, variables, {['-I' root]}];
    probe = calls{1};
    check(isequal(probe(1:numel(link)), link) && ...
          isequal(probe(numel(link) + [1, 3:5]), {'-outdir', '-output', 'floodsum_probe', ...
                                                  fullfile(root, 'host', 'compiler_probe.cpp')}) && ...
          numel(probe) == numel(link) + 5 && ~exist(probe{numel(link) + 2}, 'dir'), ...
          sprintf('%s: the test build %s', what, strjoin(probe, ' ')));
    % Each folder's sources compiled in one call, into the folder of the
    % same name in the object folder; each object linked once into every
    % function, in the order of core_sources.txt.
    compile = [api, variables, {['-I' root], '-c', '-outdir'}];
    object_dir = fileparts(calls{2}{numel(compile) + 1});
    objects = {};
    for f = 1:numel(folders)
      got = calls{1 + f};
      in_folder = core(strcmp(cellfun(@fileparts, core, 'UniformOutput', false), folders{f}));
      check(isequal(got, [compile, {fullfile(object_dir, folders{f})}, fullfile(root, in_folder)]), ...
            sprintf('%s: the compile of %s: %s', what, folders{f}, strjoin(got, ' ')));
    end
    extension = '.o';
    if strcmp(platform, 'windows')
      extension = '.obj';
    end
    for k = 1:numel(core)
      [folder, file] = fileparts(core{k});
      objects{k} = fullfile(object_dir, folder, [file extension]);
    end
    for k = 1:numel(entries)
      got = calls{1 + numel(folders) + k};
      wanted = [link, {'-outdir', out_dir, '-output', entries{k}, ...
                       fullfile(root, 'host', [entries{k} '_mex.cpp'])}, objects];
      check(isequal(got, wanted), sprintf('%s: the build of %s: %s', what, entries{k}, strjoin(got, ' ')));
    end
    check(~exist(object_dir, 'dir'), sprintf('%s: the object folder %s is left', what, object_dir));
  end

  % A compiler that fails the test build is refused with the minimums, its
  % version when the option file gives one, and the compiler's own words
  % (the linker's, when it is the link that fails); nothing else is built.
  said = sprintf(['Building with ''MinGW64 Compiler (C++)''.\n' ...
                  'C:\\floodsum\\host\\compiler_probe.cpp:48:5: error: ''visit'' is not a member of ''std''\n' ...
                  '   48 |     std::visit(\n      |     ^~~~\n\n' ...
                  'C:\\floodsum\\host\\compiler_probe.cpp:52:9: error: expected primary-expression\n' ...
                  'line 3\nline 4\nline 5\n']);
  linker_said = sprintf(['Building with ''MinGW64 Compiler (C++)''.\n' ...
                         'C:/mingw64/bin/../lib/gcc/x86_64-w64-mingw32/8.1.0/../../../../' ...
                         'x86_64-w64-mingw32/bin/ld.exe: cannot find -lut\n' ...
                         'collect2.exe: error: ld returned 1 exit status\n']);
  refusals = {
    'windows', 'MinGW-w64 6.3', said,   {'(version 6.3.0)', '''visit'' is not a member of ''std''', ...
                                         'expected primary-expression', 'line 3'}, {'line 4', 'Building with'}
    'windows', 'MinGW-w64 8.1', linker_said, {'(version 8.1.0)', 'ld.exe: cannot find -lut', ...
                                              'ld returned 1'}, {'Building with'}
    'mac',     'Xcode Clang++', ['clang: error: unsupported option ''-ffp-contract=off''' sprintf('\n')], ...
                                {'Xcode Clang++ cannot build', 'unsupported option'}, {'(version'}
    'linux',   'Intel',         '',     {'is not a compiler floodsum is built with'}, {}
    'linux',   'none',          '',     {'No C++ compiler is set up', 'mex -setup C++'}, {}
  };
  minimums = {'GCC 7', 'Clang or Xcode 10', 'Visual Studio 2017 15.5', 'MinGW-w64 GCC 7'};
  for i = 1:size(refusals, 1)
    [platform, name, compiler_said, present, absent] = refusals{i, :};
    [message, calls, identifier] = matlab_build(platform, configs(name), compiler_said, out_dir);
    if ~strcmp(name, 'none')
      present = [present, minimums];
    end
    check(strcmp(identifier, 'build_floodsum:compiler') && ...
          all(cellfun(@(text) ~isempty(strfind(message, text)), present)) && ...
          ~any(cellfun(@(text) ~isempty(strfind(message, text)), absent)) && ...
          numel(calls) == ~isempty(compiler_said), ...
          sprintf('%s refused: %s "%s", %d builds', name, identifier, message, numel(calls)));
  end

  % The runners of floodsum_tiled as MATLAB has them, on a mesh of 4 tiles.
  reset_stand_in('matlab', 'linux');
  [x, y] = meshgrid(0:0.1:4);
  vertices = [x(:)'; y(:)'; 0.1 * sin(x(:)')];
  triangles = delaunay(x(:), y(:))';
  [normals, areas] = floodsum_vertex_normals_and_areas(vertices, triangles);
  args = {vertices, triangles, normals, areas, cosd(20), 0.25};
  want = quietly(@() floodsum(args{:}));
  % parfor opens the pool of the default profile when none is open, as
  % parfor would: one of threads is refused before any work, with workers
  % given or not; so is an open pool of threads.
  for workers = {{}, {'Workers', 2}}
    reset_stand_in('matlab', 'linux');
    stand_in.profile = 'Threads';
    [~, err] = tiled(args, 'Tiles', 4, 'Runner', 'parfor', workers{1}{:});
    check(strcmp(err.identifier, 'floodsum:threadPool') && ~isempty(strfind(err.message, 'pool of processes')), ...
          sprintf('a default profile of threads: %s "%s"', err.identifier, err.message));
  end
  reset_stand_in('matlab', 'linux');
  stand_in.pool = parallel.ThreadPool();
  [~, err] = tiled(args, 'Tiles', 4, 'Runner', 'parfor');
  check(strcmp(err.identifier, 'floodsum:threadPool'), ['an open pool of threads: ' err.identifier]);
  % A pool of processes is taken, opened or open, and its size is the
  % default of the workers; without a pool (automatic starts off, or no
  % toolbox) parfor is a plain loop, and one worker the default.
  cases = {'opened', 'open', 'automatic starts off', 'no toolbox'};
  for i = 1:numel(cases)
    reset_stand_in('matlab', 'linux');
    stand_in.profile_workers = 3;
    if strcmp(cases{i}, 'open')
      stand_in.pool = parallel.ProcessPool();
      stand_in.pool.NumWorkers = 3;
    end
    stand_in.auto_create = ~strcmp(cases{i}, 'automatic starts off');
    if strcmp(cases{i}, 'no toolbox')
      rmpath(fullfile(stand_in_dir, 'pct'));
    end
    [got, err] = tiled(args, 'Tiles', 4, 'Runner', 'parfor');
    cd(fullfile(toolbox, 'private'));
    options = tile_options({'Runner', 'parfor'}, {'Tiles', 'Runner', 'Workers'}, 2e6);
    cd(here);
    if strcmp(cases{i}, 'no toolbox')
      addpath(fullfile(stand_in_dir, 'pct'));
    end
    workers = 1;
    if i <= 2
      workers = 3;
    end
    check(isempty(err.identifier) && isequal(got, want) && options.workers == workers && ...
          options.tiles == workers * ceil(max(workers, 2) / workers), ...
          sprintf('parfor, pool %s: "%s", %d workers, %d tiles', cases{i}, err.message, ...
                  options.workers, options.tiles));
  end
  % 'processes' is Octave's, and not on Windows: refused before any work.
  % In Octave its workers are maxNumCompThreads by default.
  refused = {'matlab', 'linux', 'in MATLAB use ''parfor'''; 'matlab', 'windows', 'in MATLAB use ''parfor'''
             'octave', 'windows', 'Unix-like system'};
  for i = 1:size(refused, 1)
    for workers = {{}, {'Workers', 2}}
      reset_stand_in(refused{i, 1}, refused{i, 2});
      [~, err] = tiled(args, 'Tiles', 4, 'Runner', 'processes', workers{1}{:});
      check(strcmp(err.identifier, 'floodsum:noRunner') && ~isempty(strfind(err.message, refused{i, 3})), ...
            sprintf('processes, %s on %s: %s "%s"', refused{i, 1:2}, err.identifier, err.message));
    end
  end
  reset_stand_in('octave', 'linux');
  stand_in.threads = 5;
  cd(fullfile(toolbox, 'private'));
  options = tile_options({'Runner', 'processes'}, {'Tiles', 'Runner', 'Workers'}, 10);
  cd(here);
  check(options.workers == 5, sprintf('processes: %d workers by default', options.workers));
  % A tile's sums with a thread setting of its own, which comes back after.
  reset_stand_in('matlab', 'linux');
  tiles = floodsum_tiles(args{:}, 'Tiles', 4);
  sums = quietly(@() floodsum_tile_sums(tiles{2}, 3));
  whole = quietly(@() floodsum_tile(tiles{2}.vertices, tiles{2}.triangles, tiles{2}.normals, ...
                                    tiles{2}.areas, tiles{2}.dot_thresh, tiles{2}.max_dist));
  check(isequal(sums, whole(tiles{2}.seeds)) && isequal(stand_in.threads_set, [3 2]), ...
        sprintf('floodsum_tile_sums(tile, 3): threads set to %s', mat2str(stand_in.threads_set)));

  % The example of floodsum_tiled's help runs as it stands, on a pool of
  % processes and in Octave.
  example = regexp(get_help_text('floodsum_tiled'), 'Example:\n(.*?)\n\s*\n', 'tokens', 'once');
  for host = {'matlab', 'octave'}
    reset_stand_in(host{1}, 'linux');
    stand_in.pool = parallel.ProcessPool();
    shown = run_example(example{1});
    check(~isempty(regexp(shown, 'ans = 1\s*$', 'once')), sprintf('the help example in %s: "%s"', host{1}, ...
                                                                  shown(max(1, end - 200):end)));
  end

  rmpath(toolbox, stand_in_dir, fullfile(stand_in_dir, 'pct'));
  clear global stand_in
  confirm_recursive_rmdir(false, 'local');
  rmdir(root, 's');
  test_summary();
end

% build_floodsum(OUT_DIR) in MATLAB on PLATFORM with the selected compiler
% CONFIGURATION, whose test build fails with PROBE_ERROR unless that is
% empty: its error's message and identifier ('' when it built) and the
% arguments of each mex call.
function [message, calls, identifier] = matlab_build(platform, configuration, probe_error, out_dir)
  global stand_in
  reset_stand_in('matlab', platform);
  stand_in.compiler = configuration;
  stand_in.probe_error = probe_error;
  message = '';
  identifier = '';
  try
    evalc('build_floodsum(out_dir);');
  catch err
    message = err.message;
    identifier = err.identifier;
  end
  calls = stand_in.mex_calls;
end

% floodsum_tiled(ARGS{:}, OPTIONS...): its result ([] when it fails) and its
% error (empty fields when none), with what it prints kept from the test's
% output.
function [areas_out, err] = tiled(args, varargin)
  areas_out = [];
  err = struct('identifier', '', 'message', '');
  try
    areas_out = quietly(@() floodsum_tiled(args{:}, varargin{:}));
  catch e
    err = struct('identifier', e.identifier, 'message', e.message);
  end
end

% What the lines of CODE print, run in a workspace of their own.
function shown = run_example(code)
  shown = evalc(code);
end

% F()'s value, with what it prints kept from the test's output.
function value = quietly(f)
  value = [];
  evalc('value = f();');
end
