function build_floodsum(output_dir)
%BUILD_FLOODSUM  Compile floodsum and its companions for this MATLAB or Octave.
%   BUILD_FLOODSUM builds the compiled functions floodsum, floodsum_tile_plan,
%   floodsum_tile and floodsum_vertex_normals_and_areas beside this script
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
%   10, or Visual Studio 2017 15.5, or later (in MATLAB, choose it with
%   "mex -setup C++"; Octave uses the compiler mkoctfile is configured
%   with). It checks the compiler first and stops with the error
%   build_floodsum:compiler for any other. The code is compiled optimised
%   and without fused multiply-adds, so that every build gives the same
%   bits; on macOS for macOS 10.14 and later; on Linux, in MATLAB, with the
%   C++ runtime linked in, so that the functions load whatever libstdc++
%   the MATLAB release ships.

  here = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(output_dir)
    output_dir = here;
  end
  root = fileparts(here);
  % Each compiled function NAME is host/NAME_mex.cpp and the core's sources.
  entries = {'floodsum', 'floodsum_tile_plan', 'floodsum_tile', 'floodsum_vertex_normals_and_areas'};
  core = core_sources(root);
  include = ['-I' root];
  if ispc
    platform = 'windows';
  elseif ismac
    platform = 'mac';
  else
    platform = 'linux';
  end

  if exist('OCTAVE_VERSION', 'builtin')
    cxx = strtrim(mkoctfile('-p', 'CXX'));
    [status, text] = system(sprintf('%s --version', cxx));
    if status ~= 0
      text = '';
    end
    [flags, problem] = compiler_flags(compiler_description('octave', platform, cxx, text));
    if ~isempty(problem)
      error('build_floodsum:compiler', '%s', problem);
    end
    % Octave's mex is mkoctfile --mex, which takes its compiler flags from
    % the environment.
    old_flags = getenv('CXXFLAGS');
    restore = onCleanup(@() setenv('CXXFLAGS', old_flags));
    setenv('CXXFLAGS', ['-O3 ' flags.cxxflags]);
    % mkoctfile puts the -o path into its link command unquoted. Into a
    % folder whose path has a space, each function is linked under its bare
    % name with that folder as the current one (every other path here is
    % absolute), and the caller's folder comes back however the build ends.
    % Only then: a build in another folder would drop the caller's relative
    % path entries (addpath('matlab')) when mex updates the load path.
    outputs = cellfun(@(name) fullfile(output_dir, name), entries, 'UniformOutput', false);
    if any(isspace(output_dir))
      caller_folder = pwd();
      back = onCleanup(@() cd(caller_folder));
      cd(output_dir);
      outputs = entries;
    end
    for k = 1:numel(entries)
      mex(include, '-o', outputs{k}, fullfile(root, 'host', [entries{k} '_mex.cpp']), core{:});
    end
  else
    selected = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(selected)
      error('build_floodsum:compiler', ...
            'No C++ compiler is set up for MEX files: run "mex -setup C++" first.');
    end
    [flags, problem] = compiler_flags(compiler_description('matlab', platform, ...
        selected(1).Name, selected(1).Version, selected(1).ShortName));
    if ~isempty(problem)
      error('build_floodsum:compiler', '%s', problem);
    end
    if strcmp(platform, 'windows')
      options = {['COMPFLAGS=$COMPFLAGS ' flags.cxxflags], 'OPTIMFLAGS=/O2 /DNDEBUG'};
    else
      options = {['CXXFLAGS=$CXXFLAGS ' flags.cxxflags], 'CXXOPTIMFLAGS=-O3 -DNDEBUG', ...
                 ['LDFLAGS=$LDFLAGS ' flags.ldflags]};
    end
    % libut holds utIsInterruptPending, through which every entry notices
    % Ctrl-C.
    for k = 1:numel(entries)
      mex('-R2017b', '-O', options{:}, include, '-outdir', output_dir, '-output', entries{k}, ...
          fullfile(root, 'host', [entries{k} '_mex.cpp']), core{:}, '-lut');
    end
  end
  fprintf('%s built in %s\n', strjoin(entries, ', '), output_dir);
end

function sources = core_sources(root)
% The core's sources, from the list every build of floodsum reads.
  lines = strtrim(strsplit(fileread(fullfile(root, 'core_sources.txt')), sprintf('\n')));
  lines = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
  sources = cellfun(@(file) fullfile(root, file), lines, 'UniformOutput', false);
end
