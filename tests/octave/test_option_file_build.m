function test_option_file_build(source_root, platform, compiler, host_dir, library_dir, out_dir)
% build_floodsum as MATLAB runs it on PLATFORM ('linux': the g++ option
% file; 'windows': MinGW-w64's), building for real: the stand-in mex runs
% the lines of MATLAB's option file on build_floodsum's own arguments, with
% the C++ compiler COMPILER in place of the option file's, in a stand-in
% MATLAB folder that holds the stand-in host where MATLAB has its own: its
% mex.h and export file from HOST_DIR, its libmx, libmex and libut from
% LIBRARY_DIR (the shared libraries on Linux, the import libraries on
% Windows). The test module, the core's objects and the five compiled
% functions are built; the functions land in OUT_DIR, for the tests that
% load them. Prints "N passed, M failed" and exits non-zero on a failure.
  global stand_in
  stand_in_dir = fullfile(fileparts(mfilename('fullpath')), 'matlab_stand_in');
  [root, core] = toolbox_copy(source_root);
  warning('off', 'Octave:shadowed-function');
  addpath(fullfile(root, 'matlab'), stand_in_dir);
  configs = compiler_configurations();
  names = struct('linux', 'g++ R2018a', 'windows', 'MinGW-w64 8.1');
  reset_stand_in('matlab', platform);
  stand_in.compiler = configs(names.(platform));
  stand_in.matlab_root = fullfile(root, 'MATLAB');
  stand_in.option_file = option_file(platform, compiler, stand_in.matlab_root);
  install_host(stand_in.option_file, host_dir, library_dir);
  stand_in.object_dir = fullfile(root, 'objects');
  mkdir(stand_in.object_dir);
  if ~exist(out_dir, 'dir')
    mkdir(out_dir);
  end
  delete(fullfile(out_dir, ['*' stand_in.option_file.LDEXT]));

  problem = '';
  try
    build_floodsum(out_dir);
  catch err
    problem = err.message;
  end
  entries = {'floodsum', 'floodsum_tile_plan', 'floodsum_tile', 'floodsum_vertex_normals_and_areas', ...
             'floodsum_read_mesh'};
  files = strcat(out_dir, filesep(), entries, stand_in.option_file.LDEXT);
  missing = files(cellfun(@(file) exist(file, 'file') ~= 2, files));
  % The test module, one compile a folder of the core's sources, one link
  % a function.
  calls = 1 + numel(unique(cellfun(@fileparts, core, 'UniformOutput', false))) + numel(entries);
  if isempty(problem) && (numel(stand_in.mex_calls) ~= calls || ~isempty(missing))
    problem = sprintf('%d calls of mex, not %d; not built: %s', numel(stand_in.mex_calls), calls, ...
                      strjoin(missing, ', '));
  end

  rmpath(fullfile(root, 'matlab'), stand_in_dir);
  clear global stand_in
  confirm_recursive_rmdir(false, 'local');
  rmdir(root, 's');
  check(isempty(problem), sprintf('build_floodsum with %s: %s', names.(platform), problem));
  test_summary();
end

% The variables of MATLAB's C++ option file for PLATFORM that mex reads
% (CMDLINE100 compiles, CMDLINE200 links), as MathWorks' g++_glnxa64.xml
% and mingw64_g++.xml set them in the releases the stand-in configurations
% name, with COMPILER for the compiler they find and MATLAB_ROOT for
% MATLAB's folder. Left out: MATLAB's libraries that the stand-in host has
% not and floodsum does not use (libmat, libMatlabDataArray, libmwlapack,
% libmwblas), which the linker would not keep (--as-needed on Linux; on
% Windows an import library none of whose names is used adds no import),
% and MATLAB's version source (c_mexapi_version), which the stand-in has
% not either: on Linux, LINKEXPORTVER names LINKEXPORT's file,
% mexFunction.map, which exports only mexFunction.
function vars = option_file(platform, compiler, matlab_root)
  vars = struct('CMDLINE100', '$CXX -c $DEFINES $INCLUDE $CXXFLAGS $OPTIM $SRC -o $OBJ', ...
                'MATLABROOT', matlab_root, 'CXX', compiler, 'LDXX', '$CXX', ...
                'MATLABMEX', '-DMATLAB_MEX_FILE ', 'INCLUDE', '-I"$MATLABROOT/extern/include"', ...
                'CXXOPTIMFLAGS', '-O2 -fwrapv -DNDEBUG', 'CXXLIBS', '', 'LDTYPE', '-shared');
  % variable, g++_glnxa64.xml, mingw64_g++.xml (whose later releases link
  % with -shared -static themselves; these do not)
  differ = {
    'ARCH',          'glnxa64', 'win64'
    'CMDLINE200',    '$LDXX $LDFLAGS $LDTYPE $LINKOPTIM $LINKEXPORTVER $OBJS $CXXLIBS $LINKLIBS -o $EXE', ...
                     '$LDXX $LDFLAGS $LDTYPE $LINKOPTIM $LINKEXPORT $OBJS $CXXLIBS $LINKLIBS -o $EXE'
    'DEFINES',       '-D_GNU_SOURCE $MATLABMEX', '-m64 $MATLABMEX'
    'CXXFLAGS',      '-fexceptions -fPIC -fno-omit-frame-pointer -pthread -std=c++11', ...
                     '-fexceptions -fno-omit-frame-pointer'
    'LDFLAGS',       '-pthread -Wl,--no-undefined -Wl,-rpath-link,$MATLABROOT/bin/$ARCH', ...
                     '-m64 -Wl,--no-undefined'
    'LDOPTIMFLAGS',  '-O', '-s'
    'LINKEXPORTVER', '-Wl,--version-script,"$MATLABROOT/extern/lib/$ARCH/mexFunction.map"', ''
    'LINKEXPORT',    '', '-Wl,"$MATLABROOT/extern/lib/$ARCH/mingw64/mexFunction.def"'
    'LINKLIBS',      '-Wl,--as-needed -L"$MATLABROOT/bin/$ARCH" -lmx -lmex -lm -lstdc++', ...
                     '-L"$MATLABROOT/extern/lib/$ARCH/mingw64" -llibmx -llibmex -lm'
    'OBJEXT',        '.o', '.obj'
    'LDEXT',         '.mexa64', '.mexw64'
  };
  column = 2 + strcmp(platform, 'windows');
  for i = 1:size(differ, 1)
    vars.(differ{i, 1}) = differ{i, column};
  end
end

% The stand-in host in the stand-in MATLAB folder VARS.MATLABROOT, where
% MATLAB has its own: mex.h in extern/include; on Linux the export file in
% extern/lib/glnxa64 and the libraries in bin/glnxa64; on Windows the
% export file and the import libraries (libmx.lib, ...) in
% extern/lib/win64/mingw64.
function install_host(vars, host_dir, library_dir)
  place = @(from, folder) copy_into(from, fullfile(vars.MATLABROOT, folder));
  place(fullfile(host_dir, 'mex.h'), 'extern/include');
  if strcmp(vars.ARCH, 'glnxa64')
    place(fullfile(host_dir, 'mexFunction.map'), 'extern/lib/glnxa64');
    place(fullfile(library_dir, 'lib*.so'), 'bin/glnxa64');
  else
    place(fullfile(host_dir, 'mexFunction.def'), 'extern/lib/win64/mingw64');
    place(fullfile(library_dir, 'lib*.lib'), 'extern/lib/win64/mingw64');
  end
end

function copy_into(from, folder)
  if ~exist(folder, 'dir')
    mkdir(folder);
  end
  copyfile(from, folder);
end
