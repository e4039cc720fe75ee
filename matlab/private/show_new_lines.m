function shown = show_new_lines(log, shown, at_end)
% Shows on this process's output the complete lines that the file LOG
% holds past its first SHOWN bytes (all of the rest when AT_END), and
% returns how many bytes of it are shown now. A file not there yet shows
% nothing.
  fid = fopen(log, 'r');
  if fid < 0
    return;
  end
  fseek(fid, shown, 'bof');
  text = fread(fid, Inf, 'char=>char')';
  fclose(fid);
  if ~at_end
    text = text(1:find(text == sprintf('\n'), 1, 'last'));
  end
  if ~isempty(text)
    fputs(stdout, text);
    fflush(stdout);
  end
  shown = shown + numel(text);
end
