classdef ThreadPool
% A stand-in for MATLAB's pool of thread workers (parpool("threads")), of
% which floodsum's parfor runner reads only the class.
  properties
    NumWorkers = 2;
  end
end
