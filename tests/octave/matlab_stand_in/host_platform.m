function [host, platform] = host_platform()
% A stand-in for floodsum's own host_platform (the tests put it in place
% of private/host_platform.m in a copy of the toolbox folder): the host and
% platform the test asks for, stand_in.host and stand_in.platform.
  global stand_in
  host = stand_in.host;
  platform = stand_in.platform;
end
