function test_build_choices(matlab_dir)
% The choices build_floodsum makes from what the host says, on tables of
% stand-ins: the compiler read from each host's description and the flags
% for each host, platform and compiler; and build_floodsum in this Octave
% with stand-ins for the compiler (the test build that fails, a folder with
% a space). The MATLAB-only paths are test_matlab_paths's.
% MATLAB_DIR is the folder of build_floodsum.m, whose private functions
% these are. Prints "N passed, M failed" and exits non-zero on a failure.
  here = pwd();
  back = onCleanup(@() cd(here));
  cd(fullfile(matlab_dir, 'private'));  % private functions run from their folder

  % What "CXX --version" prints, or MATLAB's Name / Manufacturer / Version
  % / ShortName, with the family and version read from it. The version is
  % only told: an empty one is read as it is.
  read = {
    'octave', 'g++',     'g++ (Debian 12.2.0-14+deb12u1) 12.2.0',       '', '', 'gcc', '12.2.0'
    'octave', 'g++',     'g++ (GCC) 6.3.1 20170216 (Red Hat 6.3.1-3)',  '', '', 'gcc', '6.3.1'
    'octave', 'g++.exe', ['g++.exe (x86_64-posix-seh-rev0, Built by MinGW-W64 project) 8.1.0' ...
                          sprintf('\n') 'Copyright (C) 2018'],          '', '', 'gcc', '8.1.0'
    'octave', 'clang++', 'Debian clang version 14.0.6',                 '', '', 'clang', '14.0.6'
    'octave', 'c++',     'Apple clang version 10.0.1 (clang-1001.0.46.4)', '', '', 'apple-clang', '10.0.1'
    'octave', 'icpc',    'icpc (ICC) 19.1.3.304 20200925',              '', '', 'unknown', ''
    'octave', 'g++',     '',                                            '', '', 'unknown', ''
    'matlab', 'Microsoft Visual C++ 2017', '15.0',  'MSVCPP150',   'Microsoft', 'msvc', '15.0'
    'matlab', 'Microsoft Visual C++ 2022', '17.0',  'MSVCPP170',   'Microsoft', 'msvc', '17.0'
    'matlab', 'MinGW64 Compiler (C++)',    '8.1.0', 'mingw64-g++', 'GNU',       'mingw', '8.1.0'
    'matlab', 'g++',                       '',      'g++',         'GNU',       'gcc', ''
    'matlab', 'g++',                       '10.2.0', 'g++',        'GNU',       'gcc', '10.2.0'
    'matlab', 'Xcode Clang++',             '',      'Clang++',     'Apple',     'apple-clang', ''
    'matlab', 'Intel oneAPI 2021 for C++ with Microsoft Visual Studio 2019', '2021.1', ...
              'INTELCPP21MSVCPP160', 'Intel', 'unknown', '2021.1'
  };
  for i = 1:size(read, 1)
    [host, name, text, short_name, manufacturer, family, version] = read{i, :};
    platform = 'linux';
    if strcmp(family, 'apple-clang')
      platform = 'mac';
    end
    if strcmp(host, 'matlab')
      configuration = struct('Name', name, 'Manufacturer', manufacturer, 'Version', text, ...
                             'ShortName', short_name);
      c = compiler_description(host, platform, configuration);
    else
      c = compiler_description(host, platform, name, text);
    end
    check(strcmp(c.family, family) && strcmp(c.version, version) && strcmp(c.name, name), ...
          sprintf('%s: read as %s %s', name, c.family, c.version));
  end

  % host, platform, family: the flags added, or a refusal naming the
  % compilers floodsum is built with ([] where the flags are checked).
  % Whatever the version, it is the test build that refuses a compiler.
  base = '-std=c++17 -ffp-contract=off -pthread';
  static = '-Wl,-Bstatic -lstdc++ -Wl,-Bdynamic -Wl,--as-needed';
  cases = {
    'octave', 'linux',   'gcc',         base,                                   '', ''
    'octave', 'windows', 'gcc',         base,                                   '', ''
    'octave', 'mac',     'apple-clang', base,                                   '', ''
    'matlab', 'linux',   'gcc',         base,                                   '-pthread -static-libstdc++', static
    'matlab', 'linux',   'clang',       base,                                   '-pthread -static-libstdc++', static
    'matlab', 'mac',     'apple-clang', [base ' -mmacosx-version-min=10.14'],   '-pthread -mmacosx-version-min=10.14', ''
    'matlab', 'windows', 'msvc',        '/std:c++17 /fp:precise',               '', ''
    'matlab', 'windows', 'mingw',       '-std=c++17 -ffp-contract=off',         '-static', ''
    'octave', 'windows', 'msvc',        [], [], []
    'octave', 'linux',   'unknown',     [], [], []
    'matlab', 'windows', 'unknown',     [], [], []
  };
  for i = 1:size(cases, 1)
    [host, platform, family, cxxflags, ldflags, linklibs] = cases{i, :};
    compiler = struct('host', host, 'platform', platform, 'family', family, ...
                      'version', '', 'name', 'the compiler');
    [flags, problem] = compiler_flags(compiler);
    what = sprintf('%s on %s, %s', host, platform, family);
    if ischar(cxxflags)
      check(isempty(problem) && strcmp(flags.cxxflags, cxxflags) && strcmp(flags.ldflags, ldflags) && ...
            strcmp(flags.linklibs, linklibs), ...
            sprintf('%s: "%s" / "%s" / "%s" %s', what, flags.cxxflags, flags.ldflags, flags.linklibs, problem));
    else
      check(~isempty(strfind(problem, 'GCC 7, Clang or Xcode 10, Visual Studio 2017 15.5 or MinGW-w64 GCC 7')) && ...
            ~isempty(strfind(problem, 'the compiler')), sprintf('%s refused: "%s"', what, problem));
    end
  end
  % Octave's mkoctfile takes the compile flags, optimised, from its
  % environment.
  flags = compiler_flags(struct('host', 'octave', 'platform', 'linux', 'family', 'gcc', 'version', '', ...
                                'name', 'g++'));
  check(isequal(flags.variables, {'CXXFLAGS', ['-O3 ' base]}) && isempty(flags.options), ...
        'the build variables of Octave');

  % The compiler this Octave builds with is one floodsum knows the flags of.
  cxx = strtrim(mkoctfile('-p', 'CXX'));
  [status, text] = system([cxx ' --version']);
  [~, problem] = compiler_flags(compiler_description('octave', 'linux', cxx, text));
  check(status == 0 && isempty(problem), sprintf('this Octave''s %s: %s', cxx, problem));

  % build_floodsum into a folder with a space in its name. A stand-in for
  % the compiler and the linker (mkoctfile takes both from CXX and DL_LD)
  % makes an empty file at each path its -o names, as the shell split it:
  % mkoctfile puts the output path into its link command unquoted. The
  % caller's folder comes back, also when the build fails.
  addpath(matlab_dir);
  base = tempname();
  out_dir = fullfile(base, 'out dir');
  mkdir(out_dir);
  slept = [tempname() '_slept'];
  for kind = {'builds', 'fails', 'slowly'}
    fid = fopen(fullfile(base, kind{1}), 'w');
    fprintf(fid, '#!/bin/sh\n');
    fprintf(fid, 'if [ "$1" = --version ]; then echo "g++ (stand-in) 12.2.0"; exit 0; fi\n');
    if strcmp(kind{1}, 'fails')
      fprintf(fid, 'echo "compiler_probe.cpp:3:10: error: stand-in failure" >&2; exit 1\n');
    elseif strcmp(kind{1}, 'slowly')
      % A second, once, so that Octave sees the output folder as changed
      % since it last looked at the load path, as after a real build.
      fprintf(fid, 'if [ ! -e ''%s'' ]; then sleep 1.1; : > ''%s''; fi\n', slept, slept);
    end
    fprintf(fid, 'while [ $# -gt 1 ]; do if [ "$1" = -o ]; then : > "$2"; fi; shift; done\n');
    fclose(fid);
    system(sprintf('chmod +x ''%s''', fullfile(base, kind{1})));
  end
  saved = {getenv('CXX'), getenv('DL_LD')};
  folder = pwd();
  [build_error, folder_after_build] = build_with(fullfile(base, 'builds'), out_dir);
  [failure, folder_after_failure] = build_with(fullfile(base, 'fails'), out_dir);
  % Into a folder without a space, the build stays in the caller's
  % folder: mex updates the load path, and from another folder the
  % caller's relative entries fail to resolve, with a warning each.
  other = tempname();
  mkdir(fullfile(other, 'plain'));
  mkdir(fullfile(other, 'relative'));
  cd(other);
  addpath('relative');
  lastwarn('');
  plain_error = build_with(fullfile(base, 'slowly'), fullfile(other, 'plain'));
  path_warning = lastwarn();
  rmpath('relative');
  delete(slept);
  cd(folder);
  confirm_recursive_rmdir(false, 'local');
  rmdir(other, 's');
  names = {'CXX', 'DL_LD'};
  for k = 1:2
    if isempty(saved{k})
      unsetenv(names{k});
    else
      setenv(names{k}, saved{k});
    end
  end
  built = dir(out_dir);
  built = sort({built(~[built.isdir]).name});
  beside = dir(base);
  beside = sort({beside.name});
  confirm_recursive_rmdir(false, 'local');
  rmdir(base, 's');
  wanted = sort({'floodsum.mex', 'floodsum_tile_plan.mex', 'floodsum_tile.mex', ...
                 'floodsum_vertex_normals_and_areas.mex', 'floodsum_read_mesh.mex'});
  check(isempty(build_error) && isequal(built, wanted) && ...
        isequal(beside, {'.', '..', 'builds', 'fails', 'out dir', 'slowly'}), ...
        sprintf('built into "out dir": "%s", made %s there and %s beside it', build_error, ...
                strjoin(built, ' '), strjoin(beside, ' ')));
  check(strcmp(folder_after_build, folder), ['the folder after a build: ' folder_after_build]);
  check(isempty(plain_error) && isempty(path_warning), ...
        sprintf('a build into a folder without a space: "%s", warning "%s"', plain_error, path_warning));
  % A compiler that cannot build the test file is refused with its own
  % words and the minimums, and no function is built.
  check(~isempty(strfind(failure, 'stand-in failure')) && ~isempty(strfind(failure, 'MinGW-w64 GCC 7')) && ...
        ~isempty(strfind(failure, '(version 12.2.0)')) && strcmp(folder_after_failure, folder), ...
        sprintf('a failed build: "%s", then in %s', failure, folder_after_failure));

  test_summary();
end

% build_floodsum(OUT_DIR) with COMPILER as mkoctfile's compiler and linker:
% its error message ('' when it built) and the current folder after it.
function [message, folder] = build_with(compiler, out_dir)
  setenv('CXX', compiler);
  setenv('DL_LD', compiler);
  message = '';
  try
    evalc('build_floodsum(out_dir);');
  catch err
    message = err.message;
  end
  folder = pwd();
end
