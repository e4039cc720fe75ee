function [flags, problem] = compiler_flags(compiler)
% The flags build_floodsum passes to mex for COMPILER, a struct with
%   host      'octave' or 'matlab'
%   platform  'linux', 'mac' or 'windows'
%   family    'gcc', 'clang', 'apple-clang', 'msvc', or any other text for a
%             compiler floodsum does not support (MinGW, Intel, ...)
%   version   its version as text ('12.2.0'; for MSVC the Visual Studio
%             version, '15.5' or '17.0'), '' when unknown
%   name      what to call it in a message
% FLAGS is a struct: cxxflags and ldflags, text for the compile and link
% lines (CXXFLAGS and LDFLAGS in MATLAB; CXXFLAGS in the environment of
% Octave's mkoctfile), or MSVC's COMPFLAGS and LINKFLAGS.
% PROBLEM is '' for a compiler that builds floodsum, else a message saying
% what is needed: C++17 with <variant> and std::visit, which means GCC 7,
% Clang or Xcode 10, or Visual Studio 2017 15.5 at least.
  flags = struct('cxxflags', '', 'ldflags', '');
  problem = '';
  minimum = 'floodsum needs a C++17 compiler: GCC 7, Clang or Xcode 10, or Visual Studio 2017 15.5, or later';
  [major, minor] = version_numbers(compiler.version);
  switch compiler.family
    case {'gcc', 'clang', 'apple-clang'}
      wanted = 7;
      if ~strcmp(compiler.family, 'gcc')
        wanted = 10;
      end
      if isnan(major) || major < wanted
        problem = sprintf('%s (%s) is too old or of unknown version: %s.', compiler.name, ...
                          shown(compiler.version), minimum);
        return;
      end
      % No fused multiply-add anywhere, so that every build gives the same
      % bits.
      flags.cxxflags = '-std=c++17 -ffp-contract=off -pthread';
      flags.ldflags = '-pthread';
      if strcmp(compiler.host, 'matlab') && strcmp(compiler.platform, 'mac')
        % std::visit needs a deployment target of 10.14 in Apple's library.
        flags.cxxflags = [flags.cxxflags ' -mmacosx-version-min=10.14'];
        flags.ldflags = [flags.ldflags ' -mmacosx-version-min=10.14'];
      elseif strcmp(compiler.host, 'matlab') && strcmp(compiler.platform, 'linux')
        % MATLAB loads its own libstdc++, which may be older than the
        % compiler's: the module carries its own.
        flags.ldflags = [flags.ldflags ' -static-libstdc++'];
      end
    case 'msvc'
      % MATLAB reports Visual Studio 2017 as 15.0 whatever its update: that
      % is taken as it comes.
      if isnan(major) || major < 15 || (major == 15 && minor < 5 && minor ~= 0)
        problem = sprintf('%s (%s) is too old or of unknown version: %s.', compiler.name, ...
                          shown(compiler.version), minimum);
        return;
      end
      flags.cxxflags = '/std:c++17 /fp:precise';
      if major >= 17
        % Visual Studio 2022 says outright that nothing is contracted.
        flags.cxxflags = [flags.cxxflags ' /fp:contract-'];
      end
    otherwise
      problem = sprintf('%s is not a compiler floodsum is built with: %s (in MATLAB, choose one with "mex -setup C++").', ...
                        compiler.name, minimum);
  end
end

function [major, minor] = version_numbers(text)
  parts = regexp(text, '^(\d+)(?:\.(\d+))?', 'tokens', 'once');
  major = NaN;
  minor = 0;
  if ~isempty(parts)
    major = str2double(parts{1});
    if numel(parts) > 1 && ~isempty(parts{2})
      minor = str2double(parts{2});
    end
  end
end

function text = shown(version)
  text = version;
  if isempty(text)
    text = 'version unknown';
  end
end
