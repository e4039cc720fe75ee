function [flags, problem] = compiler_flags(compiler)
% How build_floodsum builds with COMPILER, a description made by
% compiler_description (host, platform, family, version, name). FLAGS is a
% struct:
%   cxxflags   the compile flags added to the host's own
%   ldflags    the link flags added to the host's own
%   linklibs   libraries linked ahead of those of MATLAB's option file
%              (its LINKLIBS), '' for none
%   variables  n x 2 cell of build variables and their values, as
%              build_floodsum sets them: MATLAB's mex takes each as an
%              argument NAME=VALUE, in which $NAME stands for the option
%              file's own value; Octave's mkoctfile reads them from the
%              environment
%   options    the other arguments of MATLAB's mex, ahead of the files,
%              in every step: the API release and optimisation ({} in
%              Octave)
%   libraries  the libraries the functions need, ahead of the files when
%              mex links ({} in Octave)
% Every compile is optimised and has no fused multiply-add, so that every
% build gives the same bits.
% PROBLEM is '' for a family build_floodsum knows the flags of, else a
% message naming the compilers it builds with. Whether the compiler is
% recent enough is for the test build to say (see build_floodsum).
  flags = struct('cxxflags', '', 'ldflags', '', 'linklibs', '', 'variables', {cell(0, 2)}, ...
                 'options', {{}}, 'libraries', {{}});
  problem = '';
  gnu_like = {'gcc', 'clang', 'apple-clang'};
  if strcmp(compiler.host, 'octave')
    if ~any(strcmp(compiler.family, gnu_like))
      problem = unknown(compiler);
      return;
    end
    % mkoctfile takes CXXFLAGS from the environment in place of its own.
    flags.cxxflags = '-std=c++17 -ffp-contract=off -pthread';
    flags.variables = {'CXXFLAGS', ['-O3 ' flags.cxxflags]};
    return;
  end

  % MATLAB. libut holds utIsInterruptPending, through which every entry
  % notices Ctrl-C; -R2017b is the separate-complex API, which the host
  % code reads arrays with (mxGetPr, mxGetData).
  flags.options = {'-R2017b', '-O'};
  flags.libraries = {'-lut'};
  switch compiler.family
    case gnu_like
      flags.cxxflags = '-std=c++17 -ffp-contract=off -pthread';
      flags.ldflags = '-pthread';
      if strcmp(compiler.platform, 'mac')
        % std::visit and over-aligned new need a deployment target of 10.14
        % in Apple's library.
        flags.cxxflags = [flags.cxxflags ' -mmacosx-version-min=10.14'];
        flags.ldflags = [flags.ldflags ' -mmacosx-version-min=10.14'];
      elseif strcmp(compiler.platform, 'linux')
        % MATLAB loads its own libstdc++, which may be older than the
        % compiler's: the module carries its own. -static-libstdc++ alone
        % does not do it, since the option file's LINKLIBS ends in
        % -lstdc++, which the linker would take as the shared library. The
        % static one, linked first, leaves nothing for that one to define,
        % and with --as-needed (which MATLAB's LINKLIBS begins with too) a
        % library that defines nothing used is not recorded as needed.
        flags.ldflags = [flags.ldflags ' -static-libstdc++'];
        flags.linklibs = '-Wl,-Bstatic -lstdc++ -Wl,-Bdynamic -Wl,--as-needed';
      end
    case 'mingw'
      % MATLAB's MinGW-w64 add-on. The C++, GCC and thread runtimes are
      % linked into the module, so that it needs no MinGW DLL beside it
      % (MATLAB's own libraries are import libraries, linked as usual).
      % With -static the linker looks only for libut.a or ut.lib for -lut;
      % MATLAB's import library for MinGW is libut.lib, given by its path.
      % (The option file names its own as -llibmx, ..., which -static finds.)
      flags.cxxflags = '-std=c++17 -ffp-contract=off';
      flags.ldflags = '-static';
      flags.libraries = {fullfile(matlabroot(), 'extern', 'lib', 'win64', 'mingw64', 'libut.lib')};
    case 'msvc'
      % MSVC has no switch that turns contraction off (/fp:contract turns
      % it on), and none needs to: the x64 builds have no /arch:AVX2, so
      % there is no fused multiply-add instruction to contract into, and
      % from Visual Studio 2022 17.0 nothing is contracted unless asked for.
      flags.cxxflags = '/std:c++17 /fp:precise';
      flags.variables = {'COMPFLAGS', ['$COMPFLAGS ' flags.cxxflags]; 'OPTIMFLAGS', '/O2 /DNDEBUG'};
      return;
    otherwise
      problem = unknown(compiler);
      return;
  end
  flags.variables = {'CXXFLAGS', ['$CXXFLAGS ' flags.cxxflags]; 'CXXOPTIMFLAGS', '-O3 -DNDEBUG'; ...
                     'LDFLAGS', ['$LDFLAGS ' flags.ldflags]};
  if ~isempty(flags.linklibs)
    flags.variables(end + 1, :) = {'LINKLIBS', [flags.linklibs ' $LINKLIBS']};
  end
end

function problem = unknown(compiler)
  problem = sprintf('%s is not a compiler floodsum is built with: %s.', compiler.name, ...
                    needed_compiler());
end
