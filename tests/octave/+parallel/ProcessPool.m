classdef ProcessPool
% A stand-in for MATLAB's pool of process workers.
  properties
    NumWorkers = 2;
  end
end
