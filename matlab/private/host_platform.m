function [host, platform] = host_platform()
% The host this code runs in, 'octave' or 'matlab', and its platform,
% 'linux', 'mac' or 'windows': the one place that asks, so that the tests
% can run MATLAB's paths in Octave with a stand-in for this function.
  host = 'matlab';
  if exist('OCTAVE_VERSION', 'builtin')
    host = 'octave';
  end
  if ispc()
    platform = 'windows';
  elseif ismac()
    platform = 'mac';
  else
    platform = 'linux';
  end
end
