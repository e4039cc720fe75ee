function root = matlabroot()
% A stand-in for MATLAB's matlabroot: the folder MATLAB is installed in,
% stand_in.matlab_root.
  global stand_in
  root = stand_in.matlab_root;
end
