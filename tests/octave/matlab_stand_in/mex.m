function varargout = mex(varargin)
% A stand-in for MATLAB's mex, as its documentation describes it.
%   mex(ARGS...) "builds": it records ARGS in stand_in.mex_calls and prints
%   what mex prints. A build whose -output is floodsum_probe fails while
%   stand_in.probe_error is set, as mex fails when the compiler does: it
%   prints its first line and raises an error whose message is what the
%   compiler said.
%   mex.getCompilerConfigurations(LANGUAGE, LIST), which Octave reads as
%   mex() with the rest indexed into its result, answers
%   stand_in.compiler: the selected configuration ([] for none), with the
%   fields MATLAB's option files give it.
  global stand_in
  if nargin == 0 && nargout == 1
    varargout{1} = struct('getCompilerConfigurations', @configurations);
    return;
  end
  stand_in.mex_calls{end + 1} = varargin;
  fprintf('Building with ''%s''.\n', stand_in.compiler.Name);
  output = varargin{find(strcmp(varargin, '-output'), 1) + 1};
  if strcmp(output, 'floodsum_probe') && ~isempty(stand_in.probe_error)
    error('MATLAB:mex:Error', '%s', stand_in.probe_error);
  end
  fprintf('MEX completed successfully.\n');
end

function selected = configurations(language, list)
  global stand_in
  if ~strcmp(language, 'C++') || ~strcmp(list, 'Selected')
    error('stand_in:mex', 'mex.getCompilerConfigurations(''%s'', ''%s'') is not asked for', language, list);
  end
  selected = stand_in.compiler;
end
