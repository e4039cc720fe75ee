function expect_error(fun, outputs, id, message, varargin)
% Checks that the call FUN(VARARGIN{:}), asked for OUTPUTS outputs, fails
% with the identifier ID and the message "NAME: MESSAGE", NAME being FUN's
% (a handle to the function itself, such as @floodsum).
  name = func2str(fun);
  try
    [out{1:outputs}] = fun(varargin{:}); %#ok<NASGU>
    check(false, sprintf('%s: no error', id));
  catch err
    check(strcmp(err.identifier, id), sprintf('identifier %s, wanted %s', err.identifier, id));
    check(strcmp(err.message, [name ': ' message]), ...
          sprintf('message "%s", wanted "%s: %s"', err.message, name, message));
  end
end
