classdef ProcessPool
% A stand-in for MATLAB's pool of process workers, of which floodsum's
% parfor runner reads the class and NumWorkers.
  properties
    NumWorkers = 2;
  end
end
