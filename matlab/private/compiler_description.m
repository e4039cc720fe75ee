function compiler = compiler_description(host, platform, varargin)
% The description of a compiler that compiler_flags takes, from what the
% host says of it:
%   compiler_description('octave', PLATFORM, CXX, VERSION_TEXT): CXX is
%     mkoctfile's CXX and VERSION_TEXT what "CXX --version" prints ('' if
%     it printed nothing);
%   compiler_description('matlab', PLATFORM, CONFIGURATION): the selected
%     configuration of mex.getCompilerConfigurations('C++', 'Selected'), of
%     which Name, ShortName, Manufacturer and Version are read.
% PLATFORM is 'linux', 'mac' or 'windows'. COMPILER is a struct with host,
% platform, name (what to call it in a message), family ('gcc', 'clang',
% 'apple-clang', 'msvc', 'mingw', or 'unknown') and version: its version
% as text, '' when the host does not say (MATLAB's option files fill it in
% on Windows only). The version is only told to the user: whether the
% compiler builds floodsum, a test build decides.
  compiler = struct('host', host, 'platform', platform, 'family', 'unknown', ...
                    'version', '', 'name', '');
  if strcmp(host, 'matlab')
    configuration = varargin{1};
    compiler.name = configuration.Name;
    compiler.version = strtrim(configuration.Version);
    key = lower([configuration.ShortName ' ' configuration.Name ' ' configuration.Manufacturer]);
    if ~isempty(strfind(key, 'intel'))
      compiler.family = 'unknown';
    elseif ~isempty(strfind(key, 'mingw'))
      compiler.family = 'mingw';
    elseif ~isempty(strfind(key, 'microsoft')) || ~isempty(strfind(key, 'msvc'))
      compiler.family = 'msvc';
    elseif ~isempty(strfind(key, 'clang')) && strcmp(platform, 'mac')
      compiler.family = 'apple-clang';  % Xcode's
    elseif ~isempty(strfind(key, 'clang'))
      compiler.family = 'clang';
    elseif ~isempty(strfind(key, 'g++')) || ~isempty(strfind(key, 'gnu'))
      compiler.family = 'gcc';
    end
    return;
  end
  [compiler.name, version_text] = varargin{:};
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
