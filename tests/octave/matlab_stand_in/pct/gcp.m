function pool = gcp(option)
% A stand-in for the Parallel Computing Toolbox's gcp, as its documentation
% describes it: the current pool (stand_in.pool) if there is one. Without
% one, gcp("nocreate") returns an empty pool, and gcp() starts a pool from
% the default profile (parallel.defaultClusterProfile: 'Threads' starts a
% parallel.ThreadPool, any other a parallel.ProcessPool of
% stand_in.profile_workers), unless automatic pool starts are off
% (stand_in.auto_create false), when it returns an empty pool too. The
% calls are counted in stand_in.gcp_calls.
  global stand_in
  stand_in.gcp_calls = stand_in.gcp_calls + 1;
  create = nargin == 0 || ~strcmpi(option, 'nocreate');
  if isempty(stand_in.pool) && create && stand_in.auto_create
    if strcmp(parallel.defaultClusterProfile(), 'Threads')
      stand_in.pool = parallel.ThreadPool();
    else
      stand_in.pool = parallel.ProcessPool();
      stand_in.pool.NumWorkers = stand_in.profile_workers;
    end
  end
  pool = stand_in.pool;  % [] stands for the empty pool object
end
