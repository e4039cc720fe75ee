function pool = current_pool()
% MATLAB's open parallel pool; [] without one, without the Parallel
% Computing Toolbox, and always in Octave (which has neither gcp nor pools).
  pool = [];
  if ~exist('OCTAVE_VERSION', 'builtin') && exist('gcp', 'file')
    pool = gcp('nocreate');
  end
end
