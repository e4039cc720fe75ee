function pool = thread_pool(pool)
% POOL (MATLAB's open parallel pool, or []) if floodsum's parfor runner can
% use it. A pool of threads (parpool("threads"), a
% parallel.ThreadPool) cannot call compiled functions such as floodsum on
% its workers: that ends with floodsum:threadPool, asking for a pool of
% processes.
  if isa(pool, 'parallel.ThreadPool')
    error('floodsum:threadPool', ['The open parallel pool runs on threads, which cannot call ' ...
          'floodsum: use a pool of processes (delete(gcp); parpool("Processes"), or ' ...
          'parpool("local") before R2022b), or the runner ''serial''.']);
  end
end
