function n = maxNumCompThreads(count)
% A stand-in for MATLAB's maxNumCompThreads: N = maxNumCompThreads returns
% the setting, stand_in.threads; maxNumCompThreads(COUNT) sets it (and
% returns the one before), recording COUNT in stand_in.threads_set. The
% compiled functions ask it through the host too.
  global stand_in
  n = stand_in.threads;
  if nargin > 0
    stand_in.threads = count;
    stand_in.threads_set(end + 1) = count;
  end
end
