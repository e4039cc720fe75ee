function post_install(desc)
% Called by pkg install once the package's files are in place. pkg puts the
% compiled functions (NAME.mex) in the package's architecture-dependent
% folder and their .m files in its other folder, but Octave reads the help
% text of a MEX file only from the .m file beside it: copy each .m file
% there too. The copies are removed with the rest of that folder by pkg
% uninstall. The names are those make_package.sh builds.
  for name = {@ENTRIES@}
    mex_files = dir(fullfile(desc.archprefix, '*', [name{1} '.mex']));
    if numel(mex_files) ~= 1
      error('floodsum: pkg install left %d %s.mex files under %s, not one.', ...
            numel(mex_files), name{1}, desc.archprefix);
    end
    [ok, message] = copyfile(fullfile(desc.dir, [name{1} '.m']), mex_files(1).folder);
    if ~ok
      error('floodsum: could not copy %s.m beside %s.mex: %s', name{1}, name{1}, message);
    end
  end
end
