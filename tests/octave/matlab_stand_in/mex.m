function varargout = mex(varargin)
% A stand-in for MATLAB's mex, as its documentation describes it.
%   mex(ARGS...) "builds": it records ARGS in stand_in.mex_calls and prints
%   what mex prints. A build whose -output is floodsum_probe fails while
%   stand_in.probe_error is set, as mex fails when the compiler does: it
%   prints its first line and raises an error whose message is what the
%   compiler said. While stand_in.option_file is set (a struct of an
%   option file's variables, see below) it also builds, running the option
%   file's compile and link lines as mex runs them.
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
  output = varargin(find(strcmp(varargin, '-output'), 1) + 1);
  if isequal(output, {'floodsum_probe'}) && ~isempty(stand_in.probe_error)
    error('MATLAB:mex:Error', '%s', stand_in.probe_error);
  end
  if ~isempty(stand_in.option_file)
    build(varargin, stand_in.option_file);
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

% Builds the module of mex's ARGUMENTS with the option file's variables
% VARS, as mex does: NAME=VALUE sets the variable NAME, with $NAME in VALUE
% standing for the option file's own value; -R<release> defines
% MATLAB_DEFAULT_RELEASE; the build is optimised ($CXXOPTIMFLAGS and
% $LDOPTIMFLAGS), with -O or without; -I folders go ahead of the option
% file's INCLUDE, -l and -L options after its LINKLIBS; C and C++ files
% are sources, and any other file is linked as it is, after the sources'
% objects. Each source is compiled with CMDLINE100: with -c into
% <-outdir>/<its name><OBJEXT>, and that is all; else into the folder
% stand_in.object_dir, and then all are linked with CMDLINE200 into
% <-outdir>/<-output><LDEXT>. A command line's $NAME stands for the
% variable's value, expanded in turn. Unlike mex, the sources compile side
% by side. A line that fails raises MATLAB:mex:Error with what it printed.
function build(arguments, vars)
  global stand_in
  includes = {};
  libraries = {};
  sources = {};
  linked = {};
  compile_only = false;
  vars.outdir = pwd();
  vars.OPTIM = '$CXXOPTIMFLAGS';
  vars.LINKOPTIM = '$LDOPTIMFLAGS';
  k = 1;
  while k <= numel(arguments)
    a = arguments{k};
    setting = regexp(a, '^([A-Z_][A-Z_0-9]*)=(.*)$', 'tokens', 'once');
    if any(strcmp(a, {'-outdir', '-output'}))
      vars.(a(2:end)) = arguments{k + 1};
      k = k + 1;
    elseif ~isempty(setting)
      own = '';
      if isfield(vars, setting{1})
        own = vars.(setting{1});
      end
      vars.(setting{1}) = strrep(setting{2}, ['$' setting{1}], own);
    elseif ~isempty(regexp(a, '^-R20\d\d[ab]$', 'once'))
      vars.DEFINES = ['-DMATLAB_DEFAULT_RELEASE=' a(3:end) ' -DUSE_MEX_CMD ' vars.DEFINES];
    elseif strcmp(a, '-O')
      % optimised, as by default
    elseif strcmp(a, '-c')
      compile_only = true;
    elseif strncmp(a, '-I', 2)
      includes{end + 1} = ['-I' quoted(a(3:end))];
    elseif strncmp(a, '-l', 2) || strncmp(a, '-L', 2)
      libraries{end + 1} = a;
    elseif ~isempty(regexp(a, '\.(c|cpp|cxx|cc|C)$', 'once'))
      sources{end + 1} = a;
    else
      linked{end + 1} = a;
    end
    k = k + 1;
  end
  vars.INCLUDE = strjoin([includes, {vars.INCLUDE}], ' ');
  vars.LINKLIBS = strjoin([{vars.LINKLIBS}, libraries], ' ');

  objects = cell(size(sources));
  compiles = cell(size(sources));
  for i = 1:numel(sources)
    [~, name] = fileparts(sources{i});
    objects{i} = fullfile(vars.outdir, [name vars.OBJEXT]);
    if ~compile_only
      objects{i} = [tempname(stand_in.object_dir) '_' name vars.OBJEXT];
    end
    vars.SRC = quoted(sources{i});
    vars.OBJ = quoted(objects{i});
    compiles{i} = expanded(vars.CMDLINE100, vars);
  end
  run_lines(compiles);
  if compile_only
    return;
  end
  vars.OBJS = strjoin(cellfun(@quoted, [objects, linked], 'UniformOutput', false), ' ');
  vars.EXE = quoted(fullfile(vars.outdir, [vars.output vars.LDEXT]));
  run_lines({expanded(vars.CMDLINE200, vars)});
end

% TEXT with each $NAME replaced by the variable's value, until none is left.
function text = expanded(text, vars)
  for depth = 1:20
    [names, starts, ends] = regexp(text, '\$([A-Z_][A-Z_0-9]*)', 'tokens', 'start', 'end');
    if isempty(names)
      return;
    end
    for i = numel(names):-1:1
      text = [text(1:starts(i) - 1) vars.(names{i}{1}) text(ends(i) + 1:end)];
    end
  end
  error('stand_in:mex', 'the option file''s variables refer to themselves: %s', text);
end

% Runs the shell command LINES, at most four at a time.
function run_lines(lines)
  if isempty(lines)
    return;
  end
  list = [tempname() '.lines'];
  file = fopen(list, 'w');
  fwrite(file, [strjoin(lines, char(0)) char(0)]);
  fclose(file);
  [status, text] = system(sprintf('xargs -0 -n 1 -P 4 sh -c < %s 2>&1', quoted(list)));
  delete(list);
  if status ~= 0
    error('MATLAB:mex:Error', '%s', text);
  end
  fprintf('%s', text);  % the compiler's warnings
end

% TEXT as one word of a command of this machine's shell.
function word = quoted(text)
  word = ['''' strrep(text, '''', '''\''''') ''''];
end
