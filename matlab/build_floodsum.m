function build_floodsum(output_dir)
%BUILD_FLOODSUM  Compile floodsum and its companions for this MATLAB or Octave.
%   BUILD_FLOODSUM builds the compiled functions floodsum, floodsum_tile_plan,
%   floodsum_tile, floodsum_vertex_normals_and_areas and floodsum_read_mesh
%   beside this script
%   (floodsum.mex and so on in Octave;
%   .mexa64, .mexw64, .mexmaci64 or .mexmaca64 in MATLAB), where they sit
%   next to their help texts (floodsum.m, ...) and the m-files of
%   floodsum_tiled that call them.
%
%   BUILD_FLOODSUM(OUTPUT_DIR) puts the compiled functions in OUTPUT_DIR;
%   the m-files of this folder (with private/) must then be beside them or
%   on the path.
%
%   It needs a C++17 compiler set up for MEX files: GCC 7, Clang or Xcode
%   10, Visual Studio 2017 15.5 or MinGW-w64 GCC 7, or later (in MATLAB,
%   choose it with "mex -setup C++"; Octave uses the compiler mkoctfile is
%   configured with). It first builds a small test file with the C++17
%   features floodsum uses, with the flags it builds floodsum with, and
%   stops with the error build_floodsum:compiler, showing the first lines
%   of the compiler's own error, if that fails. The code is compiled
%   optimised and without fused multiply-adds, so that every build gives
%   the same bits; on macOS for macOS 10.14 and later; in MATLAB with the
%   C++ runtime linked in on Linux, so that the functions load whatever
%   libstdc++ the MATLAB release ships, and with MinGW-w64, so that they
%   need no MinGW DLL. The core's sources are compiled once, into a
%   temporary folder, and each function is linked from its own entry file
%   and those objects.

  here = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(output_dir)
    output_dir = here;
  end
  root = fileparts(here);
  % The compiled functions: each NAME is built from host/NAME_mex.cpp and
  % the core's sources.
  entries = {'floodsum', 'floodsum_tile_plan', 'floodsum_tile', 'floodsum_vertex_normals_and_areas', ...
             'floodsum_read_mesh'};
  include = ['-I' root];
  [host, platform] = host_platform();
  compiler = selected_compiler(host, platform);
  [flags, problem] = compiler_flags(compiler);
  if isempty(problem)
    % Octave's build variables, in the environment until the build ends.
    restore = set_variables(host, flags); %#ok<NASGU>
    problem = probe(compiler, flags, include, fullfile(root, 'host', 'compiler_probe.cpp'));
  end
  if ~isempty(problem)
    error('build_floodsum:compiler', '%s', problem);
  end

  % The core is compiled once, into a folder of its own (removed after),
  % and each function is linked from its entry file and those objects.
  object_dir = tempname();
  mkdir(object_dir);
  remove = onCleanup(@() remove_folder(object_dir)); %#ok<NASGU>
  objects = compile_core(compiler, flags, include, root, core_sources(root), object_dir);
  entry_files = cellfun(@(name) fullfile(root, 'host', [name '_mex.cpp']), entries, 'UniformOutput', false);
  if strcmp(host, 'octave')
    % mkoctfile puts the -o path into its link command unquoted. Into a
    % folder whose path has a space, each function is linked under its bare
    % name with that folder as the current one (every other path here is
    % absolute), and the caller's folder comes back however the build ends.
    % Only then: a build in another folder would drop the caller's relative
    % path entries (addpath('matlab')) when mex updates the load path.
    outputs = cellfun(@(name) fullfile(output_dir, name), entries, 'UniformOutput', false);
    if any(isspace(output_dir))
      caller_folder = pwd();
      back = onCleanup(@() cd(caller_folder)); %#ok<NASGU>
      cd(output_dir);
      outputs = entries;
    end
    for k = 1:numel(entries)
      mex(include, '-o', outputs{k}, entry_files{k}, objects{:});
    end
  else
    for k = 1:numel(entries)
      build_arguments = [matlab_mex_options(flags, 'link'), {include, '-outdir', output_dir, ...
                         '-output', entries{k}, entry_files{k}}, objects];
      mex(build_arguments{:});
    end
  end
  fprintf('%s built in %s\n', strjoin(entries, ', '), output_dir);
end

function sources = core_sources(root)
% The core's sources, from the list every build of floodsum reads: their
% paths from ROOT, as the list writes them.
  lines = strtrim(strsplit(fileread(fullfile(root, 'core_sources.txt')), sprintf('\n')));
  sources = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
end

% Compiles the core's SOURCES (paths from ROOT) with FLAGS into
% OBJECT_DIR, each object in the folder its source is in there (two
% sources may share a file name), and returns the objects' paths in the
% order of SOURCES. MATLAB's mex compiles a folder's sources in one call
% and names each object after its source, with the option files'
% extension (.obj on Windows); Octave's compiles one source a call, to the
% object -o names.
function objects = compile_core(compiler, flags, include, root, sources, object_dir)
  folders = cellfun(@fileparts, sources, 'UniformOutput', false);
  extension = '.o';
  if strcmp(compiler.host, 'matlab') && strcmp(compiler.platform, 'windows')
    extension = '.obj';
  end
  objects = cell(size(sources));
  for k = 1:numel(sources)
    [~, name] = fileparts(sources{k});
    objects{k} = fullfile(object_dir, folders{k}, [name extension]);
  end
  for folder = unique(folders, 'stable')
    mkdir(fullfile(object_dir, folder{1}));
  end
  if strcmp(compiler.host, 'octave')
    for k = 1:numel(sources)
      mex(include, '-c', fullfile(root, sources{k}), '-o', objects{k});
    end
    return;
  end
  for folder = unique(folders, 'stable')
    files = fullfile(root, sources(strcmp(folders, folder{1})));
    compile_arguments = [matlab_mex_options(flags, 'compile'), ...
                         {include, '-c', '-outdir', fullfile(object_dir, folder{1})}, files];
    mex(compile_arguments{:});
  end
end

% The description (compiler_description) of the compiler the host builds
% MEX files with.
function compiler = selected_compiler(host, platform)
  if strcmp(host, 'octave')
    cxx = strtrim(mkoctfile('-p', 'CXX'));
    [status, text] = system(sprintf('%s --version', cxx));
    if status ~= 0
      text = '';
    end
    compiler = compiler_description('octave', platform, cxx, text);
    return;
  end
  selected = mex.getCompilerConfigurations('C++', 'Selected');
  if isempty(selected)
    error('build_floodsum:compiler', ...
          'No C++ compiler is set up for MEX files: run "mex -setup C++" first.');
  end
  compiler = compiler_description('matlab', platform, selected(1));
end

% MATLAB's mex arguments ahead of the files, from compiler_flags, for a
% STEP of 'compile' (mex -c) or 'link' (a whole build: the libraries too).
function options = matlab_mex_options(flags, step)
  libraries = {};
  if strcmp(step, 'link')
    libraries = flags.libraries;
  end
  settings = strcat(flags.variables(:, 1), '=', flags.variables(:, 2))';
  options = [flags.options, libraries, settings];
end

% In Octave, FLAGS' build variables set in the environment, where
% mkoctfile reads them; RESTORE puts the old values back when it is
% cleared. In MATLAB, nothing (mex takes them as arguments).
function restore = set_variables(host, flags)
  restore = [];
  if ~strcmp(host, 'octave')
    return;
  end
  names = flags.variables(:, 1);
  old = cellfun(@getenv, names, 'UniformOutput', false);
  restore = onCleanup(@() cellfun(@setenv, names, old));
  cellfun(@setenv, names, flags.variables(:, 2));
end

% Builds SOURCE, the test module, with FLAGS in a folder of its own (removed
% after): '' when it builds, else the message of build_floodsum:compiler,
% with the first lines of the compiler's error. In MATLAB through mex, in
% Octave through mkoctfile --mex (what Octave's mex runs) with its error
% output kept.
function problem = probe(compiler, flags, include, source)
  problem = '';
  folder = tempname();
  mkdir(folder);
  remove = onCleanup(@() remove_folder(folder)); %#ok<NASGU>
  if strcmp(compiler.host, 'octave')
    % Built under its bare name in its folder, which may have a space
    % (see the build of the functions), from a shell that goes there, so
    % that Octave's own folder stays as it is. (The name of Octave's
    % configuration query is a string here: MATLAB reads this file too.)
    mkoctfile_path = fullfile(feval('__octave_config_info__', 'bindir'), 'mkoctfile');
    words = cellfun(@shell_quoted, {mkoctfile_path, '--mex', include, '-o', 'floodsum_probe', source}, ...
                    'UniformOutput', false);
    go = 'cd';
    if strcmp(compiler.platform, 'windows')
      go = 'cd /d';  % the temporary folder may be on another drive
    end
    [status, text] = system(sprintf('%s %s && %s 2>&1', go, shell_quoted(folder), strjoin(words, ' ')));
    if status == 0
      return;
    end
  else
    probe_arguments = [matlab_mex_options(flags, 'link'), {include, '-outdir', folder, ...
                       '-output', 'floodsum_probe', source}];
    failure = [];
    % mex's error holds what the compiler said; what mex prints is kept too.
    text = evalc('try, mex(probe_arguments{:}); catch failure, end');
    if isempty(failure)
      return;
    end
    text = [text sprintf('\n') failure.message];
  end
  named = compiler.name;
  if ~isempty(compiler.version)
    named = sprintf('%s (version %s)', compiler.name, compiler.version);
  end
  problem = sprintf(['%s cannot build floodsum: a test file with the C++17 it uses ' ...
                     '(host/compiler_probe.cpp, built with floodsum''s flags) failed. %s. ' ...
                     'The compiler said:\n%s'], named, needed_compiler(), error_lines(text));
end

% The first lines of a compiler's error in TEXT, indented: from the first
% line that says "error" or is the linker's ("ld: cannot find -lut", which
% GNU ld follows with collect2's "error: ld returned 1") on (from the first
% line when none is), at most five, leaving out empty lines and mex's own
% "Building with ..." line.
function shown = error_lines(text)
  lines = strtrim(strsplit(text, sprintf('\n')));
  lines = lines(~cellfun(@isempty, lines) & ~strncmp(lines, 'Building with', 13));
  first = find(~cellfun(@isempty, regexpi(lines, 'error|(^|[\\/-])ld(\.exe)?: ', 'once')), 1);
  if isempty(first)
    first = 1;
  end
  lines = lines(first:min(end, first + 4));
  shown = strjoin(cellfun(@(line) ['  ' line], lines, 'UniformOutput', false), sprintf('\n'));
end

% Removes FOLDER and what it holds, without the question Octave's rmdir
% asks first (the interpreter's own, whichever host's API is in use).
function remove_folder(folder)
  if exist(folder, 'dir')
    if exist('OCTAVE_VERSION', 'builtin')
      confirm_recursive_rmdir(false, 'local');
    end
    rmdir(folder, 's');
  end
end
