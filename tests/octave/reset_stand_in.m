function reset_stand_in(host, platform)
% A fresh stand-in MATLAB (the global stand_in that the functions in
% matlab_stand_in/ read and record in) that says it is HOST on PLATFORM,
% installed in /opt/MATLAB/R2020a (its matlabroot), with no compiler
% selected and no pool open.
  global stand_in
  stand_in = struct('host', host, 'platform', platform, 'matlab_root', '/opt/MATLAB/R2020a', ...
                    'compiler', [], 'probe_error', '', 'mex_calls', {{}}, 'pool', [], ...
                    'auto_create', true, 'profile', 'Processes', 'profile_workers', 4, ...
                    'gcp_calls', 0, 'threads', 2, 'threads_set', []);
end
