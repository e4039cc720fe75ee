function [root, core] = toolbox_copy(source_root)
% A copy of the toolbox folder SOURCE_ROOT/matlab and of what
% build_floodsum compiles (core_sources.txt, host/, the folders of the
% core's sources and the parser third_party/ carries) in a new temporary folder ROOT, with the stand-in
% matlab_stand_in/host_platform.m in place of matlab/private's: the
% toolbox then acts as in the host and on the platform the test names in
% stand_in (reset_stand_in). CORE lists the core's sources as
% core_sources.txt names them. The caller removes ROOT.
  root = tempname();
  mkdir(root);
  copyfile(fullfile(source_root, 'matlab'), fullfile(root, 'matlab'));
  copyfile(fullfile(source_root, 'core_sources.txt'), root);
  core = strtrim(strsplit(fileread(fullfile(source_root, 'core_sources.txt')), sprintf('\n')));
  core = core(~cellfun(@isempty, core) & ~strncmp(core, '#', 1));
  folders = unique([{'host', 'third_party'}, cellfun(@fileparts, core, 'UniformOutput', false)]);
  for i = 1:numel(folders)
    copyfile(fullfile(source_root, folders{i}), fullfile(root, folders{i}));
  end
  stand_in_dir = fullfile(fileparts(mfilename('fullpath')), 'matlab_stand_in');
  copyfile(fullfile(stand_in_dir, 'host_platform.m'), fullfile(root, 'matlab', 'private'));
end
