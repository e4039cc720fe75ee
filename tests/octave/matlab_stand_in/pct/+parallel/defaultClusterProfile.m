function name = defaultClusterProfile()
% A stand-in for the Parallel Computing Toolbox's
% parallel.defaultClusterProfile: the name of the default profile, here
% stand_in.profile ('Processes', 'Threads', ...).
  global stand_in
  name = stand_in.profile;
end
