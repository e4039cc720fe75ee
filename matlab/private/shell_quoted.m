function word = shell_quoted(text)
% TEXT as one word of a command for system(), whatever it holds. On Linux
% and macOS in single quotes, where nothing but ' acts, each ' written as
% '\''; on Windows in double quotes, as Octave's own mkoctfile quotes its
% words there (a Windows path holds no double quote).
  [~, platform] = host_platform();
  if strcmp(platform, 'windows')
    word = ['"' text '"'];
  else
    word = ['''' strrep(text, '''', '''\''''') ''''];
  end
end
