function post_install(desc)
% Called by pkg install once the package's files are in place. pkg puts the
% compiled floodsum.mex in the package's architecture-dependent folder and
% floodsum.m in its other folder, but Octave reads the help text of a MEX
% file only from the .m file beside it: copy floodsum.m there too. The copy
% is removed with the rest of that folder by pkg uninstall.
  mex_files = dir(fullfile(desc.archprefix, '*', 'floodsum.mex'));
  if numel(mex_files) ~= 1
    error('floodsum: pkg install left %d floodsum.mex files under %s, not one.', ...
          numel(mex_files), desc.archprefix);
  end
  [ok, message] = copyfile(fullfile(desc.dir, 'floodsum.m'), mex_files(1).folder);
  if ~ok
    error('floodsum: could not copy floodsum.m beside floodsum.mex: %s', message);
  end
end
