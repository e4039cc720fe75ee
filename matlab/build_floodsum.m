function build_floodsum(output_dir)
%BUILD_FLOODSUM  Compile floodsum and its companions for this MATLAB or Octave.
%   BUILD_FLOODSUM builds the three compiled functions beside this script
%   (floodsum.mex, floodsum_tile_plan.mex and
%   floodsum_vertex_normals_and_areas.mex in Octave; .mexa64, .mexw64,
%   .mexmaci64 or .mexmaca64 in MATLAB), where they sit next to their help
%   texts, floodsum.m, floodsum_tile_plan.m and
%   floodsum_vertex_normals_and_areas.m, and the m-files of floodsum_tiled
%   that call floodsum_tile_plan.
%
%   BUILD_FLOODSUM(OUTPUT_DIR) puts the compiled functions in OUTPUT_DIR;
%   the m-files of this folder (with private/) must then be beside them or
%   on the path.
%
%   It needs a C++17 compiler set up for MEX files (in MATLAB, see
%   "mex -setup C++"). The code is compiled optimised and without fused
%   multiply-adds, so that every build gives the same bits.

  here = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(output_dir)
    output_dir = here;
  end
  root = fileparts(here);
  % Each compiled function is its entry file and the core's sources.
  core = core_sources(root);
  sources = [{fullfile(root, 'host', 'floodsum_mex.cpp')}, core];
  plan_sources = [{fullfile(root, 'host', 'floodsum_tiles_mex.cpp')}, core];
  normals_sources = [{fullfile(root, 'host', 'floodsum_vertex_normals_and_areas_mex.cpp')}, core];
  include = ['-I' root];

  if exist('OCTAVE_VERSION', 'builtin')
    % Octave's mex is mkoctfile --mex, which takes its compiler flags from
    % the environment.
    old_flags = getenv('CXXFLAGS');
    restore = onCleanup(@() setenv('CXXFLAGS', old_flags));
    setenv('CXXFLAGS', '-O3 -std=c++17 -ffp-contract=off -pthread');
    mex(include, '-o', fullfile(output_dir, 'floodsum'), sources{:});
    mex(include, '-o', fullfile(output_dir, 'floodsum_tile_plan'), plan_sources{:});
    mex(include, '-o', fullfile(output_dir, 'floodsum_vertex_normals_and_areas'), normals_sources{:});
  else
    compiler = mex.getCompilerConfigurations('C++', 'Selected');
    if isempty(compiler)
      error('build_floodsum:noCompiler', ...
            'No C++ compiler is set up for MEX files: run "mex -setup C++" first.');
    end
    if ispc && ~isempty(strfind(lower(compiler(1).ShortName), 'msvc'))
      flags = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise', 'OPTIMFLAGS=/O2 /DNDEBUG'};
    else
      flags = {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -pthread', ...
               'CXXOPTIMFLAGS=-O3 -DNDEBUG', 'LDFLAGS=$LDFLAGS -pthread'};
    end
    % libut holds utIsInterruptPending, through which both notice Ctrl-C.
    mex('-O', flags{:}, include, '-outdir', output_dir, '-output', 'floodsum', sources{:}, '-lut');
    mex('-O', flags{:}, include, '-outdir', output_dir, '-output', 'floodsum_tile_plan', ...
        plan_sources{:}, '-lut');
    mex('-O', flags{:}, include, '-outdir', output_dir, '-output', ...
        'floodsum_vertex_normals_and_areas', normals_sources{:}, '-lut');
  end
  fprintf('floodsum, floodsum_tile_plan and floodsum_vertex_normals_and_areas built in %s\n', ...
          output_dir);
end

function sources = core_sources(root)
% The core's sources, from the list every build of floodsum reads.
  lines = strtrim(strsplit(fileread(fullfile(root, 'core_sources.txt')), sprintf('\n')));
  lines = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
  sources = cellfun(@(file) fullfile(root, file), lines, 'UniformOutput', false);
end
