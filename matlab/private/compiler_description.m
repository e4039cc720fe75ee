function compiler = compiler_description(host, platform, name, version_text, short_name)
% The description of a compiler that compiler_flags takes, from what the
% host says of it:
%   host 'octave': NAME is mkoctfile's CXX and VERSION_TEXT what
%     "CXX --version" prints;
%   host 'matlab': NAME, VERSION_TEXT and SHORT_NAME are the Name, Version
%     and ShortName of mex.getCompilerConfigurations('C++', 'Selected').
% PLATFORM is 'linux', 'mac' or 'windows'.
  compiler = struct('host', host, 'platform', platform, 'family', 'unknown', ...
                    'version', '', 'name', name);
  if strcmp(host, 'matlab')
    key = lower([short_name ' ' name]);
    compiler.version = strtrim(version_text);
    if ~isempty(strfind(key, 'mingw'))
      compiler.family = 'mingw';
    elseif ~isempty(strfind(key, 'msvc')) || ~isempty(strfind(key, 'visual'))
      compiler.family = 'msvc';
    elseif ~isempty(strfind(key, 'clang')) && strcmp(platform, 'mac')
      compiler.family = 'apple-clang';  % Xcode's
    elseif ~isempty(strfind(key, 'clang'))
      compiler.family = 'clang';
    elseif ~isempty(strfind(key, 'g++')) || ~isempty(strfind(key, 'gcc'))
      compiler.family = 'gcc';
    end
    return;
  end
  lines = strsplit(strtrim(version_text), sprintf('\n'));
  first = lines{1};
  number = regexp(first, '\d+\.\d+(\.\d+)?', 'match');
  clang = regexp(first, 'clang version (\d+[\.\d]*)', 'tokens', 'once');
  if ~isempty(clang)
    compiler.family = 'clang';
    if ~isempty(strfind(first, 'Apple clang'))
      compiler.family = 'apple-clang';
    end
    compiler.version = clang{1};
  elseif ~isempty(regexp(first, '(^|\W)(g\+\+|gcc|c\+\+)(\.exe)?( |$)', 'once')) && ~isempty(number)
    % GCC ends its first line with its version: "g++ (Debian 12.2.0-14) 12.2.0".
    compiler.family = 'gcc';
    compiler.version = number{end};
  end
end
