function pool = parfor_pool()
% The parallel pool that floodsum_tiled's 'parfor' runner runs on, opened
% here as parfor itself would open it (gcp: from the default profile,
% unless automatic pool starts are off in the parallel settings), so that
% the check below sees the pool the loop will use, whatever made it; []
% when there is none: without the Parallel Computing Toolbox, with
% automatic starts off, and always in Octave (where parfor is a plain
% loop).
% A pool of threads (parpool("threads"), a parallel.ThreadPool, also when
% the default profile makes one) cannot call compiled functions such as
% floodsum on its workers: that ends with floodsum:threadPool before any
% work, asking for a pool of processes.
  pool = [];
  if strcmp(host_platform(), 'octave') || ~exist('gcp', 'file')
    return;
  end
  pool = gcp();
  if isa(pool, 'parallel.ThreadPool')
    error('floodsum:threadPool', ['The parallel pool runs on threads, which cannot call ' ...
          'floodsum: use a pool of processes (delete(gcp); parpool("Processes"), or ' ...
          'parpool("local") before R2022b), or the runner ''serial''.']);
  end
  if isempty(pool)
    pool = [];
  end
end
